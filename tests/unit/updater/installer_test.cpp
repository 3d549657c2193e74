/*
 * Checks the installer download helpers. It covers how the saved file's name is chosen from a
 * Content-Disposition header or the address, and which names are kept. It also checks the per-user
 * folder that downloads go to, and what install_update and both downloaders refuse. Exact strings
 * are compared, so any change to a message or a rule shows up here.
 */
#include "updater/installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace quillet::updater {
namespace {

// Only a lower-case filename= piece in plain ASCII is used, with surrounding quotes stripped, even
// doubled ones. Otherwise the name is the address's last path segment without its query, or
// update.exe when that segment is empty.
TEST(InstallerFileName, FromContentDispositionOrAddress) {
  const char* url = "https://host/dl/Setup-1.2.0.exe?id=5";
  struct Case {
    std::optional<std::string> disposition;
    const char* url;
    const char* name;
  } cases[] = {
      {"attachment; filename=\"setup.exe\"", url, "setup.exe"},
      {"attachment; filename=setup.exe", url, "setup.exe"},
      {"attachment;filename=\"\"q.exe\"\"", url, "q.exe"},
      {"attachment; FILENAME=setup.exe", url, "Setup-1.2.0.exe"},   // only lower case counts
      {"attachment; filename*=UTF-8''s.exe", url, "Setup-1.2.0.exe"}, // extended form ignored
      {"attachment; filename=\"s\xc3\xa9.exe\"", url, "Setup-1.2.0.exe"},  // not plain ASCII
      {std::nullopt, url, "Setup-1.2.0.exe"},
      {std::nullopt, "https://host/dl/", "update.exe"},
      {std::nullopt, "https://host/dl/?x=1", "update.exe"},
      {std::nullopt, "no-slash", "no-slash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installer_file_name(c.disposition, c.url), c.name)
        << c.disposition.value_or("(none)") << " " << c.url;
  }
}

TEST(InstallerFileName, EmptyFilenamePieceGivesTheEmptyName) {
  // "filename=" is exactly nine characters: the piece qualifies and names nothing.
  EXPECT_EQ(installer_file_name("attachment; filename=", "https://h/a.exe"), "");
  // A pair of quotes around nothing also gives the empty name rather than falling back to the
  // address.
  EXPECT_EQ(installer_file_name("attachment; filename=\"\"", "https://h/a.exe"), "");
}

// Empty, "." and "..", and names holding a slash, backslash, colon or NUL all become update.exe. A
// name that merely starts with two dots is kept.
TEST(InstallerFileName, OnlyPlainNamesAreKept) {
  struct Case {
    std::string name;
    const char* safe;
  } cases[] = {
      {"setup.exe", "setup.exe"},
      {"Setup-1.2.0.exe", "Setup-1.2.0.exe"},
      {"", "update.exe"},
      {".", "update.exe"},
      {"..", "update.exe"},
      {"../../etc/passwd", "update.exe"},
      {"a/b.exe", "update.exe"},
      {"..\\..\\x.exe", "update.exe"},
      {"C:evil.exe", "update.exe"},
      {std::string("a\0b.exe", 7), "update.exe"},
      {"..hidden", "..hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.name), c.safe) << c.name;
}

// lstat checks the folder itself rather than what a link points to: it must be a directory with
// mode 0700, owned by the running user.
TEST(InstallerFolder, PrivateToThisUser) {
  auto folder = installer_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  struct stat info {};
  ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());
}

// forget_downloads_for_testing clears the record of downloaded files first, so the .exe path
// counts as not downloaded. Neither refusal may call the exit callback.
TEST(InstallUpdate, RefusesUnknownTypesAndInstallersItDidNotDownload) {
  forget_downloads_for_testing();
  bool exited = false;
  auto exit = [&] { exited = true; };
  Status unknown = install_update("/tmp/x.msi", "MSI", exit);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Unknown installer type: MSI");
  Status foreign = install_update("/tmp/not-downloaded.exe", "exe", exit);
  ASSERT_FALSE(foreign.ok());
  EXPECT_NE(foreign.error().find("not downloaded"), std::string::npos);
  EXPECT_FALSE(exited);
}

// Addresses that are not HTTPS fail in both downloaders with the same generic message a real
// network failure gives.
TEST(Downloads, OnlyHttpsAddressesAreFetched) {
  for (const char* url : {"http://127.0.0.1:9/a.exe", "file:///etc/passwd", "ftp://h/a.exe"}) {
    auto saved = download_installer(url);
    ASSERT_FALSE(saved.ok()) << url;
    EXPECT_EQ(saved.error(), "Download failed due to network connection loss or server error.");
    auto streamed = download_installer_with_progress(url, [](uint64_t) -> Status { return {}; });
    ASSERT_FALSE(streamed.ok()) << url;
    EXPECT_EQ(streamed.error(), "Download failed due to network connection loss or server error.");
  }
}

}  // namespace
}  // namespace quillet::updater
