/*
 * Launches the storage script through PythonFake, which owns process and folder.
 */
#include "ui/testing/fake_attachment_storage.h"

namespace quillon::ui::testing {

bool FakeAttachmentStorage::start() { return fake_.start(QUILLON_ATTACHMENT_STORAGE); }

}  // namespace quillon::ui::testing
