/*
 * Checks a tree of keys addressed by slash-separated paths, each key holding no value, a number or
 * a string, and its text file form. The first test works in memory on paths, value types and key
 * order. The others write the tree to a file and read it back, then feed in damaged files to see
 * which error comes out. The fixture gives each test a directory of its own, which makes it
 * possible to count the files left in it.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace si {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running at the same time out of each
    // other's directories.
    dir_ = std::filesystem::temp_directory_path() / ("si_registry_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // Runs even when a fatal assertion ends the test early, so no directory is left over.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const char* name) const { return (dir_ / name).string(); }
  // Binary mode writes the bytes as given, with no line-end translation.
  void write(const std::string& path, const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }

  std::filesystem::path dir_;
};

TEST_F(RegistryTest, KeysByPathAndTheirValues) {
  auto root = createRegistry();
  EXPECT_EQ(root->getKeyName(), u"/");
  auto key = root->createKey(u"/impl.A/KEMO/SERVICES/svc.X");
  EXPECT_EQ(key->getKeyName(), u"/impl.A/KEMO/SERVICES/svc.X");
  // Leading, doubled and trailing separators name the same key.
  EXPECT_EQ(root->openKey(u"impl.A//KEMO/SERVICES/svc.X/")->getKeyName(), key->getKeyName());
  // A path is taken relative to the key it is called on, even with a leading slash, and missing
  // keys on the way are created.
  auto props = root->openKey(u"impl.A")->createKey(u"/Properties/Type");
  EXPECT_EQ(props->getKeyName(), u"/impl.A/Properties/Type");
  // A missing key gives a null reference and no exception. Names are case-sensitive, so impl.a is
  // missing too.
  EXPECT_FALSE(root->openKey(u"/impl.B"));
  EXPECT_FALSE(root->openKey(u"/impl.a"));

  EXPECT_EQ(props->getValueType(), RegistryValueType::NotDefined);
  EXPECT_THROW((void)props->getLongValue(), InvalidValueException);
  props->setLongValue(1);
  EXPECT_EQ(root->openKey(u"/impl.A/Properties/Type")->getLongValue(), 1);
  // Reading a value as the wrong type throws and converts nothing; setting one of another type
  // replaces both type and value.
  EXPECT_THROW((void)props->getStringValue(), InvalidValueException);
  props->setStringValue(u"ics");
  EXPECT_EQ(props->getValueType(), RegistryValueType::String);
  EXPECT_EQ(props->getStringValue(), u"ics");

  root->createKey(u"/impl.0");
  // Only direct children are listed, by bare name and sorted: impl.0 comes first although it was
  // created last.
  EXPECT_EQ(root->getKeyNames(), (Sequence<std::u16string>{u"impl.0", u"impl.A"}));
  EXPECT_EQ(root->openKey(u"impl.A")->getKeyNames(), (Sequence<std::u16string>{u"KEMO", u"Properties"}));
  // Creating an existing key opens it and keeps its value.
  EXPECT_EQ(root->createKey(u"/impl.A/Properties/Type")->getStringValue(), u"ics");

  // Paths that come down to no name at all are refused by both calls, so the root cannot be
  // reached this way.
  for (const char16_t* noName : {u"", u"/", u"///"}) {
    EXPECT_THROW(root->createKey(noName), InvalidRegistryException);
    EXPECT_THROW(root->openKey(noName), InvalidRegistryException);
  }
  std::u16string deep;
  // 300 nested names are deeper than the registry accepts; the exact limit is not pinned down
  // here.
  for (int i = 0; i < 300; ++i) deep += u"/k";
  EXPECT_THROW(root->createKey(deep), InvalidRegistryException);
}

TEST_F(RegistryTest, SaveAndLoadKeepOddNamesAndValues) {
  auto root = createRegistry();
  // These names hold characters that the file format itself uses. Tab and newline separate fields
  // and entries, and % starts an escape, so a literal "%2F" must come back as those three
  // characters and not as a slash.
  const std::u16string odd[] = {u"with space", u"tab\there", u"line\nbreak", u"100%", u"%2F", u"\u00E9t\u00E9 \U0001F600",
                                u"..", u"="};
  for (const auto& name : odd) {
    auto k = root->createKey(u"/odd/" + name);
    k->setStringValue(name + u"\r\n/" + name);
  }
  root->createKey(u"/numbers/min")->setLongValue(INT32_MIN);
  root->createKey(u"/numbers/max")->setLongValue(INT32_MAX);
  // A key without a value needs an entry of its own, or it would be lost on loading.
  root->createKey(u"/empty/leaf");
  root->createKey(u"/empty/value")->setStringValue(u"");
  root->setStringValue(u"root value");

  std::string path = file("reg.txt");
  saveRegistry(root, path);
  auto loaded = loadRegistry(path);
  EXPECT_EQ(loaded->getStringValue(), u"root value");
  EXPECT_EQ(loaded->openKey(u"odd")->getKeyNames(), root->openKey(u"odd")->getKeyNames());
  for (const auto& name : odd) {
    auto k = loaded->openKey(u"odd")->openKey(name);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->getStringValue(), name + u"\r\n/" + name);
  }
  EXPECT_EQ(loaded->openKey(u"/numbers/min")->getLongValue(), INT32_MIN);
  EXPECT_EQ(loaded->openKey(u"/numbers/max")->getLongValue(), INT32_MAX);
  EXPECT_EQ(loaded->openKey(u"/empty/leaf")->getValueType(), RegistryValueType::NotDefined);
  EXPECT_EQ(loaded->openKey(u"/empty/value")->getStringValue(), u"");

  // Saving what was loaded gives the same file; no temporary file stays behind.
  std::string again = file("again.txt");
  // Equal bytes after a load and a second save show that nothing was lost and that the order of
  // entries is stable.
  saveRegistry(loaded, again);
  std::ifstream a(path, std::ios::binary), b(again, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 2);

  // A sub-key saves its own tree.
  saveRegistry(root->openKey(u"numbers"), again);
  // The saved sub-key becomes the root of the new file, so min and max now sit at the top level,
  // and the earlier contents of the file are replaced.
  EXPECT_EQ(loadRegistry(again)->getKeyNames(), (Sequence<std::u16string>{u"max", u"min"}));
}

TEST_F(RegistryTest, DamagedFilesRaiseAClearError) {
  // Each text breaks one rule of the format: a header line, then entries of a letter, a tab and an
  // absolute path. K takes no value, S takes a string and L a number, and a name may not contain a
  // slash even when escaped.
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"other file", "hello\n"},
      {"unknown entry", "SIREGISTRY 1\nX\t/a\n"},
      {"relative path", "SIREGISTRY 1\nK\ta\n"},
      {"key with value", "SIREGISTRY 1\nK\t/a\tv\n"},
      {"value without tab", "SIREGISTRY 1\nS\t/a\n"},
      {"bad escape", "SIREGISTRY 1\nS\t/a\t%G1\n"},
      {"cut escape", "SIREGISTRY 1\nS\t/a\tx%4\n"},
      {"escaped slash in name", "SIREGISTRY 1\nK\t/a%2Fb\n"},
      {"empty name", "SIREGISTRY 1\nK\t/a//b\n"},
      {"bad number", "SIREGISTRY 1\nL\t/a\t12x\n"},
      {"number out of range", "SIREGISTRY 1\nL\t/a\t4294967296\n"},
      {"root key line", "SIREGISTRY 1\nK\t/\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = file("bad.txt");
    write(path, c.text);
    try {
      (void)loadRegistry(path);
      ADD_FAILURE() << "loaded";
    } catch (const InvalidRegistryException& e) {
      // The message must name the file it is about, followed by a colon.
      EXPECT_NE(std::string(e.what()).find("bad.txt:"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(loadRegistry(file("missing.txt")), IOException);
  // Saving does not create missing directories. Failing to open a file is an IOException, unlike
  // bad contents.
  EXPECT_THROW(saveRegistry(createRegistry(), file("no/such/dir/reg.txt")), IOException);
}

}  // namespace
}  // namespace si
