/*
 * Tests how ChampionLists chooses between a champion list kept by an earlier run and one
 * downloaded from the static-data service. The Lists fixture joins it to a FakeHttp and to a
 * string in place of the kept file, so a test sets up both sources with Keep, Serve or Down before
 * it calls Start, and then Refresh or Lacking. The outcome is read back from the catalogue in the
 * holder, the kept text, the log lines and the count of list downloads. Log and error texts are
 * compared in full, so rewording one in ChampionLists needs a change here too.
 */
#include "datadragon/lists.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_http.h"

namespace {

using testing_support::FakeHttp;

constexpr const char* kURL = "https://ddragon.example/";
constexpr const char* kVersions = "/api/versions.json";

// A champion list document of a version, with champions of (key, name).
std::string ListDocument(const std::string& version, const std::vector<std::pair<std::string, std::string>>& of) {
  std::string data;
  for (const auto& [key, name] : of) {
    // The comma goes in front of each entry but the first, so {"103","Ahri"} and {"238","Zed"}
    // give "Ahri":{...},"Zed":{...}. Nothing is escaped: a name with a quote in it would break the
    // document.
    data += (data.empty() ? "" : ",") + std::string("\"") + name + "\":{\"key\":\"" + key + "\",\"name\":\"" + name +
            "\",\"id\":\"" + name + "\"}";
  }
  return R"({"type":"champion","version":")" + version + R"(","data":{)" + data + "}}";
}
std::string ListPath(const std::string& version) { return "/cdn/" + version + "/data/en_US/champion.json"; }

// The policy over the service in memory and a kept file in memory.
class Lists {
 public:
  Lists() {
    // The seams are filled by position: make a client, load the kept text, save it, log a line.
    // They capture this, so a Lists object must stay where it was built.
    datadragon::ChampionLists::Seams seams{
        [this] { return std::make_unique<datadragon::DataDragonClient>(FakeHttp::Share(http_), kURL); },
        [this]() -> util::Result<std::optional<std::string>> { return kept_; },
        [this](const std::string& text) -> util::Result<void> {
          kept_ = text;
          return {};
        },
        [this](const std::string& line) { log_.push_back(line); }};
    lists_ = std::make_unique<datadragon::ChampionLists>(holder_, std::move(seams));
  }

  // The service's newest version and its list.
  void Serve(const std::string& version, const std::vector<std::pair<std::string, std::string>>& champions) {
    // The newest version comes first in the array, so Serve("13.22.1", ...) answers
    // ["13.22.1","13.1.1"].
    http_->Always("GET", kVersions, {200, "[\"" + version + "\",\"13.1.1\"]"});
    http_->Always("GET", ListPath(version), {200, ListDocument(version, champions)});
  }
  // Status 0 with an error text plays a connection that failed; the tests expect that text at the
  // end of the messages ChampionLists builds.
  void Down() { http_->Always("GET", kVersions, {0, "", "Couldn't connect to server"}); }
  // Keeps the list of a version with those champions, as an earlier run did.
  void Keep(const std::string& version, const std::vector<std::pair<std::string, std::string>>& champions) {
    // The kept form is keyed by champion number, unlike the service's document, which ListDocument
    // keys by name.
    std::string map;
    for (const auto& [key, name] : champions) {
      map += (map.empty() ? "" : ",") + std::string("\"") + key + R"(":{"key":")" + key + R"(","name":")" + name +
             "\"}";
    }
    kept_ = R"({"version":")" + version + R"(","champions":{)" + map + R"(},"local":{}})";
  }

  datadragon::ChampionLists& lists() { return *lists_; }
  std::shared_ptr<const datadragon::Catalogue> held() const { return holder_->Get(); }
  const std::optional<std::string>& kept() const { return kept_; }
  // Hands over the lines and leaves the log empty, so the next call returns only what was logged
  // in between.
  std::vector<std::string> Log() { return std::exchange(log_, {}); }
  size_t Downloads(const std::string& version) { return http_->Requests("GET", ListPath(version)).size(); }

 private:
  std::shared_ptr<FakeHttp> http_ = std::make_shared<FakeHttp>();
  std::shared_ptr<datadragon::CatalogueHolder> holder_ = std::make_shared<datadragon::CatalogueHolder>();
  std::optional<std::string> kept_;
  std::vector<std::string> log_;
  // Declared last so that it is destroyed first, while the log and the kept text its seams write
  // to still exist.
  std::unique_ptr<datadragon::ChampionLists> lists_;
};

TEST(ChampionLists, WhichListIsUsedAndWhy) {
  struct Case {
    const char* what;
    std::optional<std::string> kept;  // the version kept by an earlier run
    std::optional<std::string> served;  // the service's newest version; nothing while it is down
    std::string used;                   // the version in use afterwards; empty: none, and the set-up fails
    std::string why;
    size_t downloads;
  };
  const Case cases[] = {
      {"a first start, the service up", std::nullopt, "13.22.1", "13.22.1", "downloaded, the newest", 1},
      {"the kept list is the newest: nothing is downloaded", "13.22.1", "13.22.1", "13.22.1", "the newest", 0},
      {"a newer version: its list is downloaded", "13.21.1", "13.22.1", "13.22.1", "downloaded, the newest", 1},
      {"the service down, a kept list", "13.21.1", std::nullopt, "13.21.1",
       "unable to get most recent datadragon version (Unable to get version list from DataDragon: GET "
       "https://ddragon.example/api/versions.json: Couldn't connect to server), so the list held stays in use",
       0},
      {"the service down on a first start: no list from anywhere", std::nullopt, std::nullopt, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lists lists;
    // The kept list has one champion and the served one has two, but the choice in these cases
    // turns on the version alone.
    if (c.kept) lists.Keep(*c.kept, {{"103", "Ahri"}});
    if (c.served) {
      lists.Serve(*c.served, {{"103", "Ahri"}, {"238", "Zed"}});
    } else {
      lists.Down();
    }
    lists.lists().Start();
    auto refreshed = lists.lists().Refresh(std::nullopt);
    std::vector<std::string> log = lists.Log();
    if (c.used.empty()) {
      // With no list from either side the error comes from Refresh. The checks below are skipped
      // because there is no catalogue and no kept text to look into.
      ASSERT_FALSE(refreshed);
      EXPECT_EQ(refreshed.error().text, "unable to get most recent datadragon version: Unable to get version list "
                                        "from DataDragon: GET https://ddragon.example/api/versions.json: Couldn't "
                                        "connect to server");
      continue;
    }
    ASSERT_TRUE(refreshed) << refreshed.error().text;
    EXPECT_EQ((*refreshed)->version(), c.used);
    // Compares pointers: the holder must have the very catalogue that Refresh returned, not an
    // equal copy.
    EXPECT_EQ(lists.held(), *refreshed);
    ASSERT_FALSE(log.empty());
    // Only the last line is compared, so lines logged before it do not matter.
    EXPECT_EQ(log.back(), "champion list " + c.used + " in use: " + c.why);
    EXPECT_EQ(lists.Downloads(c.used), c.downloads);
    // What is in use is kept for the next run.
    EXPECT_NE(lists.kept()->find("\"version\":\"" + c.used + "\""), std::string::npos);
  }
}

TEST(ChampionLists, APartialListIsDownloadedAgainForANumberItLacks) {
  // A kept list whose version is the newest, but which holds only Annie.
  Lists lists;
  // The kept version equals the served one, so Refresh downloads nothing and 103 stays unknown
  // until Lacking asks for it.
  lists.Keep("13.22.1", {{"1", "Annie"}});
  lists.Serve("13.22.1", {{"1", "Annie"}, {"103", "Ahri"}});
  lists.lists().Start();
  auto refreshed = lists.lists().Refresh(std::nullopt);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ((*refreshed)->ByKey("103"), nullptr);
  EXPECT_EQ(lists.Downloads("13.22.1"), 0u);
  // Drops the lines of Start and Refresh, so that the exact comparison below sees those of Lacking
  // alone.
  lists.Log();

  auto list = lists.lists().Lacking("103");
  ASSERT_NE(list->ByKey("103"), nullptr);
  EXPECT_EQ(list->ByKey("103")->Name, "Ahri");
  EXPECT_EQ(lists.held(), list);
  EXPECT_NE(lists.kept()->find("Ahri"), std::string::npos);
  EXPECT_EQ(lists.Log(), (std::vector<std::string>{
                             "champion number 103 is not in the champion list 13.22.1: asking the static-data service "
                             "for the newest list",
                             "champion list 13.22.1 in use: downloaded again, for champion number 103"}));
  // Once for each number and version in a run: a number no list has costs
  // one download.
  lists.lists().Lacking("99999");
  lists.lists().Lacking("99999");
  lists.lists().Lacking("103");
  // One download for 103 and one for 99999 make two; the second 99999 and the later 103 add none.
  EXPECT_EQ(lists.Downloads("13.22.1"), 2u);
}

TEST(ChampionLists, AKeptListIsCheckedAsADownloadIs) {
  Lists lists;
  // Two champions that would share one file, a name that is no file name.
  lists.Keep("13.22.1", {{"103", "Ahri"}, {"999", "AHRI"}, {"1", "Annie"}, {"2", "con"}});
  // With the service down, the list in use can only come from the kept text, and Start alone has
  // to put it there.
  lists.Down();
  lists.lists().Start();
  std::vector<std::string> log = lists.Log();
  ASSERT_NE(lists.held(), nullptr);
  // Four entries come down to one: 103 and 999 differ only in case and both go, "con" is a device
  // name on Windows, and Annie remains.
  EXPECT_EQ(lists.held()->champions().size(), 1u);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "champion number 103, \"Ahri\", is left out of the list: another champion of the list has the "
                      "same file name"),
            log.end());
}

}  // namespace
