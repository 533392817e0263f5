#pragma once

#include "platform/Dialogs.h"

namespace pixtrimmo {

/// The dialogs of the window program: real message boxes and folder dialogs,
/// modal over the active window.
class QtDialogs : public UserDialogs {
public:
    void messageBox(const std::string& text) override;
    std::optional<std::string> chooseSaveFile(const std::string& caption,
                                              const std::string& suggested) override;
    std::optional<std::string> chooseFolder(const std::string& caption,
                                            const std::string& startFolder) override;
};

} // namespace pixtrimmo
