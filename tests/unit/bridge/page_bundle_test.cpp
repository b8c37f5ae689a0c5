#include "client/bridge/page_bundle.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/temp_dir.h"

namespace {

using client::bridge::contentTypeFor;
using client::bridge::PageBundle;

TEST(PageBundle, GivesTheNamedFileAndIndexForEveryOtherPath) {
  PageBundle bundle({{"/index.html", "<html>"}, {"/assets/app.css", "body{}"}});
  EXPECT_EQ(bundle.find("/assets/app.css")->bytes, "body{}");
  EXPECT_EQ(bundle.find("/assets/app.css")->contentType, "text/css; charset=utf-8");
  for (const char* path : {"/", "/index.html", "/login", "/assets/app.css/", "/ASSETS/APP.CSS", ""}) {
    auto asset = bundle.find(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->bytes, "<html>") << path;
  }
}

TEST(PageBundle, WithoutIndexOnlyNamedFilesAreFound) {
  PageBundle bundle(std::vector<client::bridge::PageFile>{{"/app.js", "1"}});
  EXPECT_TRUE(bundle.find("/app.js"));
  EXPECT_FALSE(bundle.find("/"));
  EXPECT_FALSE(bundle.find("/other"));
}

TEST(PageBundle, AFileGivenAtRunTimeReplacesOrJoinsTheBundle) {
  std::string replacement = R"({"ossConfigUrls":["https://disk.example"]})";
  PageBundle bundle = PageBundle({{"/index.html", "<html>"}, {"/api.config.json", "{}"}})
                          .withFile("/api.config.json", replacement)
                          .withFile("/extra.txt", "added");
  replacement.clear();  // the bundle keeps its own copy
  EXPECT_EQ(bundle.find("/api.config.json")->bytes, R"({"ossConfigUrls":["https://disk.example"]})");
  EXPECT_EQ(bundle.find("/api.config.json")->contentType, "application/json");
  EXPECT_EQ(bundle.find("/extra.txt")->bytes, "added");
  PageBundle moved = std::move(bundle);
  EXPECT_EQ(moved.find("/index.html")->bytes, "<html>");
  EXPECT_EQ(moved.find("/extra.txt")->bytes, "added");
}

TEST(PageBundle, ADirectoryIsReadWithItsNestedFiles) {
  testing_support::TempDir dir;
  ASSERT_TRUE(base::makeDirectories(dir.file("assets")));
  ASSERT_TRUE(base::writeFileAtomic(dir.file("index.html"), "<html>", 0644));
  ASSERT_TRUE(base::writeFileAtomic(dir.file("assets/app.js"), "run()", 0644));
  auto bundle = PageBundle::fromDirectory(dir.path());
  ASSERT_TRUE(bundle) << bundle.error().message();
  EXPECT_EQ(bundle->find("/assets/app.js")->bytes, "run()");
  EXPECT_EQ(bundle->find("/anything")->bytes, "<html>");

  testing_support::TempDir empty;
  EXPECT_FALSE(PageBundle::fromDirectory(empty.path())) << "a folder without index.html is no page";
}

TEST(PageBundle, ContentTypesFollowTheExtension) {
  EXPECT_EQ(contentTypeFor("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(contentTypeFor("/assets/index-3f2a.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(contentTypeFor("/logo.svg"), "image/svg+xml");
  EXPECT_EQ(contentTypeFor("/fonts/a.woff2"), "font/woff2");
  EXPECT_EQ(contentTypeFor("/site.config.json"), "application/json");
  EXPECT_EQ(contentTypeFor("/data.bin"), "application/octet-stream");
  EXPECT_EQ(contentTypeFor("/v1.2/README"), "application/octet-stream");
}

TEST(PageBundle, TheEmbeddedPageHasAnIndex) {
  auto index = PageBundle::embedded().find("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->contentType, "text/html; charset=utf-8");
  EXPECT_NE(index->bytes.find("<html"), std::string_view::npos);
}

}  // namespace
