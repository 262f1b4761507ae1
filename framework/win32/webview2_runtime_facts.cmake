# Where the WebView2 runtime registers itself (its client in the updater's registry keys)
# and where a person gets it: for the backend (through the header made from this) and for
# the installer, which looks where the program looks and names the same page.
set(FW_WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
set(FW_WEBVIEW2_DOWNLOAD_PAGE "https://developer.microsoft.com/en-us/microsoft-edge/webview2/")
