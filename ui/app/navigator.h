#pragma once

// What the root state asks of the app's page stack.

#include <functional>
#include <string>
#include <utility>

namespace quillon::ui {

class Navigator {
 public:
  virtual ~Navigator() = default;
  virtual bool exists() const = 0;
  // A yes/no dialog; dismissing it answers no.
  virtual void confirm(const std::string& title, const std::string& text, const std::string& no,
                       const std::string& yes, std::function<void(bool)> answer) = 0;
  // The same dialog with the yes button in the destructive style.
  virtual void confirmDestructive(const std::string& title, const std::string& text, const std::string& no,
                                  const std::string& yes, std::function<void(bool)> answer) {
    confirm(title, text, no, yes, std::move(answer));
  }
  // Pushes the sign-in page for a setup link; closed runs when it is popped.
  virtual void pushSignIn(const std::string& link, std::function<void()> closed) = 0;
  virtual void popToFirst() = 0;
};

}  // namespace quillon::ui
