// The engine layer against the bare engine, in the same run:
//
//   - query round trip: a page sends "ping" and waits for the answer, 2000
//     times in batches of 200 after a warm-up batch, the two engines taking
//     turns batch by batch. Through the layer: VornSDK.send -> cefQuery ->
//     the engine -> libBrindle's router and dispatch callable, and the answer
//     as a process message through VornRoute Helper's handler and router back
//     to the page. Bare: a
//     DevTools binding on the headless shell answered at once by the driver.
//     Each round trip is the time between two pings arriving at native code;
//     the figure is the median (and the 90th percentile).
//   - start-up to the first page: from starting the engine (libBrindle's
//     InitializeMainProcess, the helper included; bare: the binary) to the
//     page's first call arriving, median of 5.
//   - memory (PSS) of all engine processes with two windows open.
//
// Run without DISPLAY: both sides use the headless shell.

#include <CoreFoundation/CoreFoundation.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bare_engine.h"
#include "brindle/CefClient.h"
#include "brindle/ClientSchemeHandlerFactory.h"
#include "cef/cef_app.h"
#include "cef/cef_browser.h"
#include "cef/cef_scheme.h"

namespace {

typedef std::chrono::steady_clock Clock;
const int kBatch = 200;
const int kRounds = 2000;
const int kStarts = 5;

const char kPage[] = R"(<!doctype html><html><body><p>engine bench</p><script>
var layer = typeof VornSDK === 'object';
function tell(text) { return layer ? VornSDK.send(text) : new Promise(function (r) { window.__answer = r; bare(text); }); }
async function run(n) { for (var i = 0; i < n; i++) await tell('ping'); tell('done'); }
tell('loaded');
</script></body></html>)";

std::string Page() { return kPage; }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

// Intervals between the arrivals of one batch, in microseconds.
void RoundTrips(const std::vector<Clock::time_point>& arrivals, std::vector<double>& out) {
    for (size_t i = 1; i < arrivals.size(); ++i)
        out.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
}

std::vector<int> Tree(int root) {
    std::map<int, std::vector<int>> children;
    DIR* dir = opendir("/proc");
    while (dir) {
        struct dirent* e = readdir(dir);
        if (!e) break;
        int pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        int ppid;
        rest >> state >> ppid;
        children[ppid].push_back(pid);
    }
    if (dir) closedir(dir);
    std::vector<int> tree = {root};
    for (size_t i = 0; i < tree.size(); ++i)
        for (int c : children[tree[i]]) tree.push_back(c);
    return tree;
}

double PssMiB(const std::vector<int>& pids) {
    long kb = 0;
    for (int pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, 4, "Pss:") == 0) kb += atol(line.c_str() + 4);
    }
    return kb / 1024.0;
}

bool RunUntil(const std::function<bool()>& done, double seconds = 60) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true);
    }
    return true;
}

struct Layer {
    std::vector<Clock::time_point> pings;
    int loaded = 0;
    bool done = false;
    std::string dir;
    std::string log;

    bool Start() {
        brindle::CefClient* client = brindle::CefClient::GetInstance();
        client->SetIpCMessageDispatch([this](const std::string& text, bool, bool) {
            if (text == "ping") pings.push_back(Clock::now());
            if (text == "loaded") ++loaded;
            if (text == "done") done = true;
        });
        CefRegisterSchemeHandlerFactory("client", "javascript", new brindle::ClientSchemeHandlerFactory(dir));
        return client->InitializeMainProcess(0, CefString(HELPER_PATH).ToWString(),
                                             CefString(log).ToWString());
    }
    bool Open(const std::string& name, const std::string& query) {
        brindle::WindowFeature feature;
        feature.width = 400;
        feature.height = 300;
        return brindle::CefClient::GetInstance()->GetWindowManager()->Open(
            nullptr, CefString("bench.htm" + query).ToWString(), CefString(name).ToWString(), feature, 0,
            false, L"");
    }
    void Stop() {
        brindle::CefClient::GetInstance()->Quit();
        brindle::CefClient::GetInstance()->Shutdown();
    }
};

}  // namespace

int main() {
    // The helper prints its trace on the standard output it inherits; the
    // figures go to the real one.
    FILE* report = fdopen(dup(1), "w");
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    char templ[] = "/tmp/engine-bench.XXXXXX";
    if (!mkdtemp(templ)) return 1;
    std::string dir = templ;
    std::ofstream(dir + "/bench.htm") << Page();

    // Round trips: both engines run side by side and take turns, batch by
    // batch, so that the machine's load falls on both alike.
    Layer layer;
    layer.dir = dir;
    layer.log = dir + "/cef.log";
    BareEngine engine;
    std::string session;
    if (!layer.Start() || !layer.Open("bench", "") || !RunUntil([&] { return layer.loaded > 0; }) ||
        !engine.Start() || (session = engine.OpenPage("file://" + dir + "/bench.htm", 400, 300)).empty()) {
        std::fprintf(stderr, "the engines did not start\n");
        return 1;
    }
    std::vector<double> viaLayer, bare;
    const int batches = 1 + kRounds / kBatch;  // the first one warms up
    for (int b = 0; b < batches; ++b) {
        layer.pings.clear();
        layer.done = false;
        brindle::CefClient::GetInstance()->ExecuteJSForAllBrowsers(
            CefString("run(" + std::to_string(kBatch) + ")").ToWString());
        if (!RunUntil([&] { return layer.done; })) return 1;
        std::vector<Clock::time_point> arrivals;
        engine.Evaluate(session, "run(" + std::to_string(kBatch) + ")");
        if (engine.ServeUntil(session, "done", &arrivals).empty()) return 1;
        if (b == 0) continue;
        RoundTrips(layer.pings, viaLayer);
        RoundTrips(arrivals, bare);
    }
    // Memory with two windows (idle pages) each.
    layer.Open("one", "?idle");
    RunUntil([&] { return layer.loaded >= 2; });
    double layerMiB = PssMiB(CefBrowserHost::GetEngineProcessIds());
    engine.OpenPage("file://" + dir + "/bench.htm?idle", 400, 300);
    double bareMiB = PssMiB(Tree(engine.pid()));
    layer.Stop();

    // Start-up to the first page.
    std::vector<double> layerStart, bareStart;
    for (int i = 0; i < kStarts; ++i) {
        Layer l;
        l.dir = dir;
        l.log = dir + "/cef.log";
        auto t0 = Clock::now();
        if (!l.Start() || !l.Open("start", "?idle") || !RunUntil([&] { return l.loaded > 0; })) return 1;
        layerStart.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        l.Stop();
        t0 = Clock::now();
        BareEngine engine;
        if (!engine.Start() || engine.OpenPage("file://" + dir + "/bench.htm?idle", 400, 300).empty())
            return 1;
        bareStart.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }

    double ratio = Median(viaLayer) / Median(bare);
    std::fprintf(report, "engine layer vs bare engine (chromium-headless-shell), same run\n");
    std::fprintf(
        report, "  query round trip, median  layer %8.1f us   bare %8.1f us   ratio %.2f (goal <= 1.5: %s)\n",
        Median(viaLayer), Median(bare), ratio, ratio <= 1.5 ? "met" : "goal missed");
    std::fprintf(report, "  query round trip, p90     layer %8.1f us   bare %8.1f us   ratio %.2f\n",
                 Percentile(viaLayer, 0.9), Percentile(bare, 0.9),
                 Percentile(viaLayer, 0.9) / Percentile(bare, 0.9));
    std::fprintf(report, "  start-up to first page    layer %8.1f ms   bare %8.1f ms   ratio %.2f\n",
                 Median(layerStart), Median(bareStart), Median(layerStart) / Median(bareStart));
    std::fprintf(report, "  memory, two windows (PSS) layer %8.1f MiB  bare %8.1f MiB  ratio %.2f\n",
                 layerMiB, bareMiB, layerMiB / bareMiB);
    std::fclose(report);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
