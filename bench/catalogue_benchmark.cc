// The champion catalogue: downloading the real 165-champion list from the
// simulated static-data service on loopback and building the map by key.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "datadragon/datadragon.h"
#include "json/json.h"

namespace {

struct StaticServer {
  std::string url;
  std::string ca;
  int pid = 0;

  StaticServer() {
    FILE* out = popen("exec python3 " RAVO_SOURCE_DIR "/simclient/datadragon --static=" RAVO_SOURCE_DIR
                      "/testdata/datadragon",
                      "r");
    char line[1024] = {0};
    if (out == nullptr || fgets(line, sizeof line, out) == nullptr) return;
    json::Value info = json::Parse(line).value_or(json::Value());
    const json::Object& object = *info.AsObject();
    url = "https://127.0.0.1:" + std::to_string(static_cast<long>(*object.at("port").AsNumber())) + "/";
    ca = *object.at("ca").AsString();
    pid = static_cast<int>(*object.at("pid").AsNumber());
  }
  ~StaticServer() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

void BM_DownloadAndBuildCatalogue(benchmark::State& state) {
  static StaticServer server;
  util::http::Options options = datadragon::DataDragonOptions();
  options.caFile = server.ca;
  for (auto _ : state) {
    // A new client each time, as each watcher set-up makes: a new connection too.
    datadragon::DataDragonClient client(util::http::NewClient(options), server.url);
    auto champions = client.GetChampionMapByKey("13.22.1");
    if (!champions || champions->size() != 165) state.SkipWithError("the catalogue did not come");
    benchmark::DoNotOptimize(champions);
  }
}
BENCHMARK(BM_DownloadAndBuildCatalogue)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
