#include "webview_controller.hpp"

#include "app_core.hpp"
#include "framework/acl.hpp"
#include "framework/backend/page_call.hpp"
#include "framework/command_registry.hpp"

#include <utility>

namespace fw {

WebviewController::WebviewController(std::weak_ptr<AppCore> app, std::string label, NavigationHook navigation,
                                     DownloadHook download, std::optional<NavigationAllowList> allow_list,
                                     std::optional<std::string> offline_page)
    : app_(std::move(app)),
      label_(std::move(label)),
      navigation_(std::move(navigation)),
      download_(std::move(download)),
      allow_list_(std::move(allow_list)),
      offline_page_(std::move(offline_page)) {}

bool WebviewController::on_navigation(std::string_view uri) {
  if (!navigation_) return true;
  const auto parsed = url::parse(uri);
  // The hook sees parsed URLs only; what the parser rejects is left to the engine.
  if (!parsed) return true;
  const auto window = window_.lock();
  return navigation_(*parsed, window ? window->current_page : std::nullopt);
}

bool WebviewController::on_page_committed(std::string_view uri) {
  const auto window = window_.lock();
  if (!window) return true;
  // Whatever listened belonged to the document that is gone.
  window->page_listeners.clear();
  const PageOrder order = window->current_page ? PageOrder::later : PageOrder::first;
  auto parsed = url::parse(uri);
  window->current_page = parsed ? std::optional(std::move(*parsed)) : std::nullopt;
  return !allow_list_ || !window->current_page || allow_list_->allows(*window->current_page, order);
}

bool WebviewController::on_new_window(std::string_view) { return false; }

namespace {

// The origin of the document that started a download: a blob: address is its maker's,
// any other download is the document's that the engine's Referer names. "null" when that
// is not known. The local origin is named by its prefix, since an origin of a scheme of
// the program's own has no name in URL terms; an engine mints blob: addresses with the
// maker's own, so no other document can name it there.
std::string starter_origin(const url::Url& download, std::string_view referrer, std::string_view local) {
  const auto in_local_origin = [local](std::string_view address) {
    return address.size() > local.size() && address.starts_with(local) && address[local.size()] == '/';
  };
  if (download.scheme == "blob") {
    const std::string href = download.href();
    if (in_local_origin(std::string_view(href).substr(std::string_view("blob:").size()))) return std::string(local);
    return download.origin();
  }
  if (in_local_origin(referrer)) return std::string(local);
  const auto parsed = url::parse(referrer);
  return parsed ? parsed->origin() : "null";
}

}  // namespace

bool WebviewController::may_download(std::string_view uri, std::optional<std::string_view> referrer) {
  const auto parsed = url::parse(uri);
  const auto app = app_.lock();
  const auto window = window_.lock();
  if (!parsed || !app || !window) return false;
  // A download belongs to the page on screen or to the application's own site; one that a
  // frame of a third party starts (a link, a blob, sending itself or the window to a
  // file) is refused, as is one whose maker the engine does not name. An engine that
  // tells nothing of it at all is left as it is.
  if (!referrer && parsed->scheme != "blob") return true;
  const std::string local = app->backend.local_origin();
  const std::string starter = starter_origin(*parsed, referrer.value_or(""), local);
  if (starter == "null") return false;
  if (window->current_page) {
    const bool page_is_local = caller_from_page(local, window->label, *window->current_page).local;
    if (starter == local ? page_is_local : window->current_page->origin() == starter) return true;
  }
  return grants_any(app->context.acl, caller_from_origin(local, window->label, starter));
}

std::optional<std::filesystem::path> WebviewController::on_download_requested(std::string_view uri,
                                                                              const std::filesystem::path& proposed,
                                                                              std::optional<std::string_view> referrer) {
  if (!may_download(uri, referrer)) return std::nullopt;
  const auto parsed = url::parse(uri);
  const auto window = window_.lock();
  if (!download_) return proposed;
  DownloadEvent event = DownloadRequested{*parsed, proposed};
  if (!download_(Window(window), event)) return std::nullopt;
  const std::filesystem::path& destination = std::get<DownloadRequested>(event).destination;
  downloading_.insert_or_assign(destination, std::string(uri));
  return destination;
}

void WebviewController::on_download_finished(std::string_view uri, const std::filesystem::path& destination,
                                             bool success) {
  const auto window = window_.lock();
  if (!download_ || !window) return;
  downloading_.erase(destination);
  auto parsed = url::parse(uri);
  if (!parsed) return;
  DownloadFinished finished{std::move(*parsed), destination, std::nullopt, success};
  if (success) finished.path = destination;
  DownloadEvent event = std::move(finished);
  download_(Window(window), event);
}

LoadFailedAction WebviewController::on_load_failed(std::string_view uri, LoadFailure failure) {
  const auto parsed = url::parse(uri);
  // An error page would be a document at that address, which the commit check would then
  // refuse and leave, back to where the load began: a redirect that ends there would be
  // followed again and again.
  if (!parsed || (allow_list_ && !allow_list_->allows(*parsed, PageOrder::later))) return RefusedAddress{};
  if (failure == LoadFailure::insecure) return insecure_connection_page(parsed->hostname());
  if (failure != LoadFailure::unreachable || !offline_page_) return EngineErrorPage{};
  const auto app = app_.lock();
  if (!app || app->context.assets == nullptr) return EngineErrorPage{};
  auto page = serve_asset(*app->context.assets, *offline_page_);
  if (!page) return EngineErrorPage{};
  offline_address_ = parsed->href();
  return ReplacementPage{std::string(page->body.begin(), page->body.end()), app->backend.local_origin() + "/"};
}

std::optional<std::string> WebviewController::on_network_available() { return std::exchange(offline_address_, {}); }

CrashAction WebviewController::on_process_crashed() { return crashes_.after_crash(std::chrono::steady_clock::now()); }

std::optional<std::string> WebviewController::origin_to_ask_for(std::optional<std::string_view> requester) {
  const auto app = app_.lock();
  const auto window = window_.lock();
  if (!app || !window || !window->current_page) return std::nullopt;
  const Caller caller = caller_from_page(app->backend.local_origin(), window->label, *window->current_page);
  if (!grants_any(app->context.acl, caller)) return std::nullopt;
  std::string asker = caller.local ? app->backend.local_origin() : window->current_page->origin();
  // A frame of another origin gets no question, least of all under the page's name.
  if (requester && *requester != asker) return std::nullopt;
  return asker;
}

IpcResponse WebviewController::on_ipc(IpcRequest request) {
  const auto reject = [](std::string message) { return IpcResponse{false, Json(std::move(message))}; };
  const auto app = app_.lock();
  const auto window = window_.lock();
  if (!app || !window) return reject("the window is closing");
  // A page's call: decoded within its bounds, judged by the permission engine, then
  // answered by the command registered under its name.
  auto call = decode_page_call(request.body);
  if (!call) return reject(std::move(call.error()));
  const std::string local = app->backend.local_origin();
  const Caller caller = caller_from_origin(local, window->label, request.origin);
  if (auto allowed = authorize(app->context.acl, call->command, caller); !allowed) return reject(allowed.error());
  // A frame is judged by the page it is in as well: the application's own site framed by
  // someone else's page would otherwise lend that page every command it may call.
  const Caller page = window->current_page ? caller_from_page(local, window->label, *window->current_page)
                                           : caller_from_origin(local, window->label, std::nullopt);
  if (auto allowed = authorize(app->context.acl, call->command, page); !allowed) return reject(allowed.error());

  const Command* command = app->commands.find(call->command);
  if (command == nullptr) return reject("Command " + call->command + " not found");
  Invoke invoke{std::move(call->command), std::move(call->args), AppHandle(app), window->label,
                app->backend.desktop()};
  auto result = (*command)(invoke);
  if (!result) return reject(std::move(result.error()));
  return {true, std::move(*result)};
}

void WebviewController::on_closed() {
  const auto app = app_.lock();
  if (!app) return;
  // Keep the window alive until this call returns: it owns this controller.
  const auto window = window_.lock();
  // The engine's downloads end with its window, unfinished: they count as failed, and
  // what they had written goes as for any other failure.
  for (auto unfinished = std::exchange(downloading_, {}); const auto& [destination, uri] : unfinished) {
    on_download_finished(uri, destination, false);
  }
  // A window that closes while it is still being made was never the application's:
  // its builder reports the failure, and the application ends as that says.
  if (app->windows.erase(label_) == 0) return;
  if (app->windows.empty()) app->exit(0);
}

}  // namespace fw
