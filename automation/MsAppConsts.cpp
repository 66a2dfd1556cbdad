/*
 * Gives the product its release date and its two build-configurable addresses, and installs their
 * class as the application's constants.
 */
#include "automation/MsAppConsts.h"

// Addresses are settings of the build.
#ifndef ORVEX_PRODUCT_HOME_URL
#define ORVEX_PRODUCT_HOME_URL "https://www.morvath.example/orvex/"
#endif
#ifndef ORVEX_SUPPORT_EMAIL
#define ORVEX_SUPPORT_EMAIL "support@morvath.example"
#endif

namespace orvex {

ORVEX_REGISTER_APP_CONSTS(TMsAppConsts);

TDateTime TMsAppConsts::ReleaseDate() const { return EncodeDateTime(2008, 5, 8); }
// The macro expands only in this source file, so a build override must be a quoted string and
// reach this file's compilation.
std::string TMsAppConsts::ProductHomeURL() const { return ORVEX_PRODUCT_HOME_URL; }
std::string TMsAppConsts::SupportEMail() const { return ORVEX_SUPPORT_EMAIL; }

void SetMsAppConsts() { SetAppConsts(AppConstsClass<TMsAppConsts>()); }

} // namespace orvex
