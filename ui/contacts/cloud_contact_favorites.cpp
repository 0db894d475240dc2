/*
 * Marks the ids one after another, each request started by the answer to the one before.
 */
#include "ui/contacts/cloud_contact_favorites.h"

#include <memory>

namespace quillon::ui {
namespace {

// The list is shared by the callbacks, so it outlives the CloudContactFavorites that began the
// walk; the repository is a bare pointer and must live until done runs. An empty list succeeds at
// once.
void mark_next(HostedServerContactsRepository* repository, std::shared_ptr<const std::vector<std::string>> ids,
               size_t next, bool favorite, ResultCallback<Ok> done) {
  if (next >= ids->size()) return done(Ok{});
  repository->setFavorite((*ids)[next], favorite, [repository, ids, next, favorite, done](Result<Ok> marked) {
    if (!marked.ok()) return done(marked.error());
    mark_next(repository, ids, next + 1, favorite, done);
  });
}

}  // namespace

void CloudContactFavorites::setFavorite(const std::string&, bool favorite, ResultCallback<Ok> done) const {
  mark_next(&repository_, std::make_shared<const std::vector<std::string>>(ids_), 0, favorite, std::move(done));
}

}  // namespace quillon::ui
