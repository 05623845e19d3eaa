/*
 * Tests how champions are read from the service's list, how the client reports good and bad
 * answers, and how the root URL is chosen. BuildChampion is called directly on the stored real
 * list and on small odd values. The client runs twice: over FakeHttp, where each answer and its
 * exact error text can be set, and over a simulated server, where size limits and certificate
 * checks go through the real HTTPS stack.
 */
#include "datadragon/datadragon.h"

#include <gtest/gtest.h>

#include "fake_http.h"
#include "opsys/opsys.h"
#include "sim_client.h"
#include "test_support.h"

namespace {

using datadragon::DataDragonClient;
using testing_support::SimClient;

TEST(BuildChampion, TheRealListGivesEveryChampionItsKeyAndName) {
  std::string text = testing_support::ReadFileOrDie(RAVO_SOURCE_DIR "/testdata/datadragon/champion-13.22.1.json");
  datadragon::models::ChampionListUnformatted list;
  ASSERT_TRUE(json::DecodeWhole(text, list));
  ASSERT_EQ(list.Data.size(), 165u);
  // Counts the champions whose hpregen changes when cut to a whole number, as 2.5 would become 2.
  // At least one is needed, or the fixture would not exercise the lenient decoding at all.
  size_t fractional = 0;
  for (const auto& [id, value] : list.Data) {
    auto champion = datadragon::BuildChampion(value);
    ASSERT_TRUE(champion);
    // The id inside the champion must equal the name it is listed under.
    EXPECT_EQ(champion->Id, id);
    EXPECT_FALSE(champion->Key.empty()) << id;
    EXPECT_FALSE(champion->Name.empty()) << id;
    json::Value parsed = *json::Parse(value.text);
    const json::Object& stats = *parsed.AsObject()->at("stats").AsObject();
    if (*stats.at("hpregen").AsNumber() != static_cast<int64_t>(*stats.at("hpregen").AsNumber())) ++fractional;
  }
  EXPECT_GT(fractional, 0u);  // the list really holds misfits

  auto aatrox = datadragon::BuildChampion(list.Data.at("Aatrox"));
  EXPECT_EQ(aatrox->Key, "266");
  EXPECT_EQ(aatrox->Name, "Aatrox");
  EXPECT_EQ(aatrox->Stats.Hp, 650);
  EXPECT_EQ(aatrox->Tags, (std::vector<std::string>{"Fighter", "Tank"}));
}

// A bare number is no object, so decoding succeeds with empty fields. In the second value the key
// is a number where text is expected and "attack" is text where a number is expected: both are
// skipped, and "name" between them is still read.
TEST(BuildChampion, ValuesOfOtherShapes) {
  auto number = datadragon::BuildChampion({"5"});
  ASSERT_TRUE(number);
  EXPECT_EQ(number->Key, "");
  auto partial = datadragon::BuildChampion({R"({"key":7,"name":"X","info":{"attack":"high"}})"});
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->Key, "");
  EXPECT_EQ(partial->Name, "X");
}

// What the client makes of the service's answers, over HTTP in memory.
class DataDragonAnswers : public ::testing::Test {
 protected:
  static constexpr const char* kURL = "https://ddragon.example/";
  static constexpr const char* kVersions = "/api/versions.json";
  // Declared before client_, whose initializer shares it: members are built in this order. The
  // test keeps its own handle so that it can set answers after the client exists.
  std::shared_ptr<testing_support::FakeHttp> http_ = std::make_shared<testing_support::FakeHttp>();
  DataDragonClient client_{testing_support::FakeHttp::Share(http_), kURL};
};

TEST_F(DataDragonAnswers, NewestVersionAndItsChampionMap) {
  // Only the first entry counts as the newest. The last one has another form, which the client
  // must accept because it takes versions as plain text.
  http_->Always("GET", kVersions, {200, R"(["13.22.1","13.21.1","lolpatch_3.7"])"});
  http_->Always("GET", "/cdn/13.22.1/data/en_US/champion.json",
                {200, testing_support::ReadFileOrDie(RAVO_SOURCE_DIR "/testdata/datadragon/champion-13.22.1.json")});
  auto version = client_.GetMostRecentVersion();
  ASSERT_TRUE(version) << version.error().text;
  EXPECT_EQ(*version, "13.22.1");
  auto champions = client_.GetChampionMapByKey(*version);
  ASSERT_TRUE(champions) << champions.error().text;
  EXPECT_EQ(champions->size(), 165u);
  // The lookups use numeric keys although the document lists champions by id, so they also check
  // the remapping.
  EXPECT_EQ(champions->at("157").Name, "Yasuo");
  EXPECT_EQ(champions->at("145").Name, "Kai'Sa");
  EXPECT_EQ(champions->at("20").Name, "Nunu & Willump");
}

TEST_F(DataDragonAnswers, Failures) {
  struct Case {
    const char* versions;
    const char* error;
  };
  // A JSON null leaves the version list empty and so gives the same error as an empty array, while
  // an object fails earlier, in the decoder.
  const Case cases[] = {
      {"[]", "No versions found"},
      {"null", "No versions found"},
      {R"({"latest":"13.22.1"})", "Unable to decode versions from DataDragon response: cannot decode object into value of type list"},
  };
  for (const Case& c : cases) {
    http_->Then("GET", kVersions, {{200, c.versions}});
    auto version = client_.GetMostRecentVersion();
    ASSERT_FALSE(version) << c.versions;
    EXPECT_EQ(version.error().text, c.error);
  }
  // Status 0 with a message stands for a request that got no answer. The expected text shows the
  // two layers: the client's words first, then the method, URL and cause from the HTTP side.
  http_->Then("GET", kVersions, {{0, "", "Could not resolve host: ddragon.example"}});
  auto offline = client_.GetMostRecentVersion();
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().text, "Unable to get version list from DataDragon: GET " + std::string(kURL) +
                                      "api/versions.json: Could not resolve host: ddragon.example");

  // The client hands the body of a 404 to the decoder, so the error is about JSON: "not found"
  // starts like null, and its second letter is 'o' where 'u' is expected.
  http_->Always("GET", "/cdn/1.0.0/data/en_US/champion.json", {404, "not found"});
  auto missing = client_.GetChampionMapByKey("1.0.0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text,
            "Unable to parse champion list from GetChampionList response: invalid character 'o' in literal null (expecting 'u')");
}

// The client over the simulated service, through the real HTTPS stack.
class DataDragonTest : public ::testing::Test {
 protected:
  // Must be declared before client_, whose initializer asks it for its certificate authority and
  // URL.
  SimClient sim_{"--static=" RAVO_SOURCE_DIR "/testdata/datadragon", "datadragon"};
  std::unique_ptr<DataDragonClient> client_ = [this] {
    util::http::Options options = datadragon::DataDragonOptions();
    // Peer verification stays on; the simulated server passes because its own authority is named
    // here.
    options.caFile = sim_.ca();
    return std::make_unique<DataDragonClient>(util::http::NewClient(options), sim_.url());
  }();
};

TEST_F(DataDragonTest, TheListOverHTTPSAndItsBounds) {
  auto version = client_->GetMostRecentVersion();
  ASSERT_TRUE(version) << version.error().text;
  EXPECT_EQ(*version, "13.22.1");
  auto champions = client_->GetChampionMapByKey(*version);
  ASSERT_TRUE(champions) << champions.error().text;
  EXPECT_EQ(champions->size(), 165u);

  // An answer past 16 MiB is refused, here gzip-compressed on the wire.
  sim_.Control("POST", "fault", R"({"path":"/api/versions.json","status":200,"body":"        ","repeat":2200000})");
  // The body is 8 blanks repeated 2,200,000 times, 17,600,000 bytes against a limit of 16,777,216.
  // Compressed it is far smaller than that, so the refusal shows that the limit applies to the
  // unpacked size.
  auto huge = client_->GetMostRecentVersion();
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().text, "Unable to get version list from DataDragon: GET " + sim_.url() +
                                   "api/versions.json: the answer is larger than 16 MiB, the most that is read");

  // Certificates are checked: without the test's authority the server is
  // refused. (Under Wine the authority is in the system's store.)
  if (opsys::Current().IsWindows()) return;
  DataDragonClient unchecked(util::http::NewClient(datadragon::DataDragonOptions()), sim_.url());
  auto refused = unchecked.GetVersions();
  ASSERT_FALSE(refused);
  // Only the beginning of the text is compared, since the rest is the TLS layer's own wording. A
  // result of 0 from rfind started at position 0 means that the text begins with the prefix.
  EXPECT_EQ(refused.error().text.rfind("Unable to get version list from DataDragon: GET " + sim_.url() + "api/versions.json: ", 0), 0u)
      << refused.error().text;
}

TEST(DataDragonBaseURL, TheEnvironmentMayNameAMirror) {
  {
    testing_support::ScopedEnv unset("RAVO_DATA_DRAGON_URL", nullptr);
    EXPECT_EQ(*datadragon::BaseURL(), "https://ddragon.leagueoflegends.com/");
  }
  struct Case {
    const char* url;
    bool ok;
  };
  // A port and a path are allowed. The refused ones are, in order, a wrong scheme, a missing final
  // slash, an empty value, and a scheme with no host after it.
  const Case cases[] = {{"https://127.0.0.1:8443/dd/", true}, {"http://mirror/", false}, {"https://mirror", false},
                        {"", false}, {"https://", false}};
  for (const Case& c : cases) {
    testing_support::ScopedEnv env("RAVO_DATA_DRAGON_URL", c.url);
    if (*c.url == '\0' && opsys::Current().IsWindows()) continue;  // Windows has no empty variables
    auto url = datadragon::BaseURL();
    EXPECT_EQ(url.has_value(), c.ok) << c.url;
    if (!c.ok) {
      EXPECT_EQ(url.error().text,
                std::string("RAVO_DATA_DRAGON_URL must be an https URL ending in \"/\", not \"") + c.url + "\"");
    }
  }
}

}  // namespace
