#include "ui/pages/wizard_frame.h"

namespace qvp::ui {

// The host build has no desktop to show a wizard on.
std::unique_ptr<WizardFrame> CreateWizardWindow() { return nullptr; }

}  // namespace qvp::ui
