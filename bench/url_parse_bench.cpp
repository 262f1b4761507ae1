// Parsing speed of the URL library on the kinds of URL the desktop client meets: the
// product site's own pages, third-party sign-in and payment pages, deep links, mailto:
// and data: links, international domain names, and links relative to a page.
//
// Every benchmark reports items_per_second and time_per_url (one item = one URL).

#include <url/url.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view product_site[] = {
    "https://quillmapapp.co/",
    "https://quillmapapp.co/maps/123?view=grid",
    "https://quillmapapp.co/maps/8f3a9c41-7d2e-4b6a-9e05-1c2d3e4f5a6b/edit?panel=outline&zoom=1.25#node-42",
    "https://quillmapapp.co/app/boards?sort=updated&order=desc&page=3",
    "https://quillmapapp.co/share/Xk9_qP2mLw?utm_source=newsletter&utm_medium=email&utm_campaign=spring",
    "https://quillmapapp.co/assets/app.3f9c2e1b.js",
    "https://quillmapapp.co/api/v2/maps/123/nodes?fields=title,children&limit=200",
    "https://QuillmapApp.co:443/Maps/../maps/./456/",
};

constexpr std::string_view sign_in[] = {
    "https://accounts.google.com/o/oauth2/v2/auth?client_id=1234567890-abcdefghijklmnop.apps.googleusercontent.com"
    "&redirect_uri=https%3A%2F%2Fquillmapapp.co%2Fauth%2Fcallback&response_type=code&scope=openid%20email%20profile"
    "&state=af0ifjsldkj&nonce=n-0S6_WzA2Mj&prompt=select_account",
    "https://www.paypal.com/checkoutnow?token=5O190127TN364715T&locale.x=en_US&country.x=US",
    "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=6731de76-14a6-49ae-97bc-6eba6914391e"
    "&response_type=code&redirect_uri=https%3A%2F%2Fquillmapapp.co%2Fauth&response_mode=query&scope=offline_access",
    "https://appleid.apple.com/auth/authorize?client_id=co.quillmapapp.web&redirect_uri=https://quillmapapp.co/auth"
    "&response_type=code%20id_token&response_mode=form_post",
};

constexpr std::string_view deep_links[] = {
    "quillmap://open?map=123",
    "quillmap://open?map=8f3a9c41-7d2e-4b6a-9e05-1c2d3e4f5a6b&node=42",
    "quillmap://invite?code=QX7-R2P-9LM",
    "quillmap:open/map/123",
};

constexpr std::string_view mailto[] = {
    "mailto:support@example.com",
    "mailto:someone@example.com?subject=Shared%20map&body=Have%20a%20look%20at%20https%3A%2F%2Fexample.com%2Fm%2F1",
    "mailto:a@example.com,b@example.org?cc=c@example.net",
};

constexpr std::string_view data_urls[] = {
    "data:text/plain,hello%20world",
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
    "data:text/html;charset=utf-8,<p class=\"x\">Hi there</p>",
};

constexpr std::string_view idna[] = {
    "https://bücher.example/ü",
    "https://xn--bcher-kva.example/",
    "https://faß.example/straße?q=größe",
    "https://例え.テスト/パス?キー=値",
    "https://xn--r8jz45g.xn--zckzah/",
    "https://ÉCOLE.example/Café",
    "https://пример.испытание/",
};

// Relative references as a page of the product site writes them.
constexpr std::string_view relative_base = "https://quillmapapp.co/maps/123/edit?panel=outline#node-42";
constexpr std::string_view relative[] = {
    "456",
    "../456/view",
    "/account/settings",
    "?view=list",
    "#node-7",
    "//cdn.example.net/fonts/inter.woff2",
    "./assets/img/logo@2x.png?v=3",
    "../../share/Xk9_qP2mLw",
};

// Copies the inputs into separately allocated strings, as URLs arrive from the engine.
std::vector<std::string> own(std::span<const std::string_view> inputs) {
  return {inputs.begin(), inputs.end()};
}

std::vector<std::string> absolute_mix() {
  std::vector<std::string> all;
  for (std::span<const std::string_view> group :
       {std::span<const std::string_view>(product_site), std::span<const std::string_view>(sign_in),
        std::span<const std::string_view>(deep_links), std::span<const std::string_view>(mailto),
        std::span<const std::string_view>(data_urls), std::span<const std::string_view>(idna)}) {
    all.insert(all.end(), group.begin(), group.end());
  }
  return all;
}

void report_per_url(benchmark::State& state, std::size_t urls_per_iteration) {
  const auto urls = static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(urls_per_iteration);
  state.SetItemsProcessed(urls);
  // An inverted rate: seconds per URL, printed with its unit (e.g. "850ns").
  state.counters["time_per_url"] =
      benchmark::Counter(static_cast<double>(urls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void parse_all(benchmark::State& state, const std::vector<std::string>& inputs) {
  for (auto _ : state) {
    for (const std::string& input : inputs) {
      auto parsed = url::parse(input);
      benchmark::DoNotOptimize(parsed);
    }
  }
  report_per_url(state, inputs.size());
}

void BM_parse_mix(benchmark::State& state) { parse_all(state, absolute_mix()); }
void BM_parse_product_site(benchmark::State& state) { parse_all(state, own(product_site)); }
void BM_parse_sign_in(benchmark::State& state) { parse_all(state, own(sign_in)); }
void BM_parse_deep_link(benchmark::State& state) { parse_all(state, own(deep_links)); }
void BM_parse_mailto(benchmark::State& state) { parse_all(state, own(mailto)); }
void BM_parse_data(benchmark::State& state) { parse_all(state, own(data_urls)); }
void BM_parse_idna(benchmark::State& state) { parse_all(state, own(idna)); }

void BM_parse_relative(benchmark::State& state) {
  const auto base = url::parse(relative_base);
  if (!base) {
    state.SkipWithError("the base URL does not parse");
    return;
  }
  const std::vector<std::string> inputs = own(relative);
  for (auto _ : state) {
    for (const std::string& input : inputs) {
      auto parsed = url::parse(input, *base);
      benchmark::DoNotOptimize(parsed);
    }
  }
  report_per_url(state, inputs.size());
}

// What the client does with a URL after parsing it: read its origin and write it back out.
void BM_parse_serialise_mix(benchmark::State& state) {
  const std::vector<std::string> inputs = absolute_mix();
  for (auto _ : state) {
    for (const std::string& input : inputs) {
      auto parsed = url::parse(input);
      if (parsed) {
        auto origin = parsed->origin();
        auto href = parsed->href();
        benchmark::DoNotOptimize(origin);
        benchmark::DoNotOptimize(href);
      }
    }
  }
  report_per_url(state, inputs.size());
}

}  // namespace

BENCHMARK(BM_parse_mix);
BENCHMARK(BM_parse_product_site);
BENCHMARK(BM_parse_sign_in);
BENCHMARK(BM_parse_deep_link);
BENCHMARK(BM_parse_mailto);
BENCHMARK(BM_parse_data);
BENCHMARK(BM_parse_idna);
BENCHMARK(BM_parse_relative);
BENCHMARK(BM_parse_serialise_mix);
