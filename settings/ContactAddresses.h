#pragma once

#include <string_view>

namespace pixtrimmo {

// The program's contact addresses: shown on the donation page, in the help
// message and in the language texts, and opened by the donation picture.

/// The support e-mail address.
inline constexpr std::string_view SupportEmailAddress = "support@pixtrimmo.example";

/// The donation web page, opened in the default browser.
inline constexpr std::string_view DonationWebAddress = "https://pixtrimmo.example/donate";

} // namespace pixtrimmo
