#pragma once

// The launcher's settings in the client configuration (vorn.config), with the
// values a real installation uses when a key is missing.

namespace ybclient {

// The host whose reachability the network monitor watches.
constexpr char kProbeHostKey[] = "/configuration/ProbeHost";
constexpr char kProbeHostDefault[] = "www.fenwrel.com";
// The maker's help site, opened by the Help menu item.
constexpr char kHelpSiteKey[] = "/configuration/HelpSite";
constexpr char kHelpSiteDefault[] = "https://help.fenwrel.com/vorn/";

}  // namespace ybclient
