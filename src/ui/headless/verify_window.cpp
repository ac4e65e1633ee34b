// The host build has no desktop: its verification window shows nothing.
#include "ui/verify_view.h"

namespace qvp::ui {

std::unique_ptr<VerifyView> CreateVerifyWindow() { return CreateHeadlessVerifyView(); }

}  // namespace qvp::ui
