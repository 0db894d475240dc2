#pragma once

// Qt Quick draws through OpenGL unless told otherwise. Without a GPU that
// OpenGL is Mesa's LLVM rasteriser: some 90 MB of code and JIT state, a
// thread per core, and every frame dearer than with Qt Quick's own software
// renderer, which draws the same screens (no shader effects are used).

#include <filesystem>
#include <functional>

namespace quillon::host {

// Looks up an environment variable: nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// True when no renderer was chosen in the environment (QT_QUICK_BACKEND,
// QMLSCENE_DEVICE, QSG_RHI_BACKEND) and `dev` holds no GPU node (dri/card*,
// dri/renderD*, nvidia*).
bool prefers_software_quick(const EnvironmentLookup& getenv, const std::filesystem::path& dev = "/dev");

// Applies that choice to every Qt Quick window to come: call it before the
// first one.
void choose_quick_renderer();

}  // namespace quillon::host
