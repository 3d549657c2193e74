/*
 * Tests of the command dispatcher, driven through invoke_handler on an AppHandle built over a
 * FakeShell. The fixture starts the runtime once per suite, gives each test a "main" window and
 * clears the process-wide pending update before and after each test. invoke hands over one
 * Invocation whose reply callback keeps only the first answer but counts them all. It then waits
 * for that answer when the name was handled, so the checks can see both the reply text and how
 * many replies came. The tests cover refusal texts and their order, names left to the shell, the
 * core's own command bodies and the pending-update state those bodies share.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "app/commands/dispatcher.h"
#include "core/lifecycle.h"
#include "core/runtime.h"
#include "support/fake_shell.h"
#include "storage/db/history_db.h"
#include "updater/pending_update.h"

namespace {

using quillet::Result;
using quillet::core::AppHandle;
using quillet::core::commands::invoke_handler;
using quillet::test::FakeShell;
using namespace std::chrono_literals;

// Result of one invoke: handled is what invoke_handler returned, answers counts every reply call,
// and answer keeps only the first reply.
struct Outcome {
  bool handled = false;
  int answers = 0;
  std::optional<Result<std::string>> answer;  // none: not answered (yet)
  bool ok() const { return answer && answer->ok(); }
  // value() and error() return marker texts when the answer is missing or of the other kind, so a
  // wrong outcome shows up as a mismatch in the expectation's message.
  std::string value() const { return answer && answer->ok() ? answer->value() : "<no value>"; }
  std::string error() const { return answer && !answer->ok() ? answer->error() : "<no error>"; }
};

class CommandsTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any test invokes a task command whose answer comes from
  // the runtime.
  static void SetUpTestSuite() { quillet::runtime::start(2); }
  void SetUp() override {
    // invoke sends from "main" unless told otherwise, so the fake shell must know that window.
    shell_.add_window("main");
    // The pending update is process-wide state shared by every test, and PendingUpdateRoundTrip
    // and ForcedUpdateEmptiesTheDeviceList both set it.
    quillet::updater::set_pending_update(std::nullopt);
  }
  // Cleared again so a forced update left by the last test cannot reach later suites.
  void TearDown() override { quillet::updater::set_pending_update(std::nullopt); }

  // Invokes a command the way a shell does and waits (for a task command) for
  // its one answer. Only refusals and the core's own bodies are invoked here:
  // the bodies of other subsystems may reach the network.
  Outcome invoke(const std::string& name, std::optional<std::string> args,
                 std::optional<std::string> bytes = std::nullopt,
                 const std::string& window = "main") {
    // Held by shared_ptr and captured by the reply, so a reply arriving after invoke has returned
    // still finds live state. The mutex guards against a reply running on another thread.
    struct Shared {
      std::mutex m;
      int answers = 0;
      std::optional<Result<std::string>> first;
      std::promise<void> done;
    };
    auto shared = std::make_shared<Shared>();
    quillet::shell::Invocation inv;
    inv.command = name;
    inv.window = window;
    inv.args_json = std::move(args);
    inv.bytes = std::move(bytes);
    inv.reply = [shared](Result<std::string> r) {
      std::lock_guard l(shared->m);
      // A promise can be fulfilled only once, so only the first reply sets it. Later replies are
      // counted, letting tests catch a command that answers twice.
      if (++shared->answers == 1) {
        shared->first = std::move(r);
        shared->done.set_value();
      }
    };
    Outcome out;
    auto future = shared->done.get_future();
    out.handled = invoke_handler(app_, std::move(inv));
    // Waits only when the name was handled, because an unhandled name never answers. A timeout is
    // not treated as a failure: answer stays empty and the Outcome shows "<no value>".
    if (out.handled) future.wait_for(30s);
    // Gives a second, unexpected reply a moment to land before the count is read.
    std::this_thread::sleep_for(1ms);
    // Taken so the read does not overlap a reply still running on another thread.
    std::lock_guard l(shared->m);
    out.answers = shared->answers;
    out.answer = shared->first;
    return out;
  }

  // Declared before app_ so it is constructed first, since members are built in declaration order
  // and app_ is built from it.
  FakeShell shell_;
  AppHandle app_{shell_};
};

// Arguments are refused before any body runs, in the order the command lists
// them, with the texts the pages see.
TEST_F(CommandsTest, ArgumentRefusals) {
  struct Case {
    const char* command;
    const char* args;  // JSON text; nullptr: no arguments at all
    const char* expected;
  };
  // A missing body, an array and an empty object all give the same missing-key text. The
  // installUpdate pair shows that fileType is read before installerPath, whatever is present.
  const Case cases[] = {
      {"check_file_exists", "{}",
       "invalid args `path` for command `check_file_exists`: command check_file_exists missing "
       "required key path"},
      {"check_file_exists", nullptr,
       "invalid args `path` for command `check_file_exists`: command check_file_exists missing "
       "required key path"},
      {"check_file_exists", "[\"/tmp\"]",
       "invalid args `path` for command `check_file_exists`: command check_file_exists missing "
       "required key path"},
      {"check_file_exists", "{\"path\":null}",
       "invalid args `path` for command `check_file_exists`: invalid type: null, expected a "
       "string"},
      {"get_file_size", "{\"path\":5}",
       "invalid args `path` for command `get_file_size`: invalid type: integer `5`, expected a "
       "string"},
      {"accept_connection", "{\"request_id\":\"x\"}",
       "invalid args `requestId` for command `accept_connection`: command accept_connection "
       "missing required key requestId"},
      {"reject_connection", "{\"requestId\":[]}",
       "invalid args `requestId` for command `reject_connection`: invalid type: sequence, "
       "expected a string"},
      {"busy_connection", "{\"requestId\":{}}",
       "invalid args `requestId` for command `busy_connection`: invalid type: map, expected a "
       "string"},
      {"remove_discovered_device", "{}",
       "invalid args `target` for command `remove_discovered_device`: command "
       "remove_discovered_device missing required key target"},
      {"move_window_by", "{\"dx\":2147483648,\"dy\":0}",
       "invalid args `dx` for command `move_window_by`: invalid value: integer `2147483648`, "
       "expected an integer from -2147483648 to 2147483647"},
      {"move_window_by", "{\"dx\":-2147483649,\"dy\":0}",
       "invalid args `dx` for command `move_window_by`: invalid value: integer `-2147483649`, "
       "expected an integer from -2147483648 to 2147483647"},
      {"move_window_by", "{\"dx\":0}",
       "invalid args `dy` for command `move_window_by`: command move_window_by missing required "
       "key dy"},
      {"move_window_by", "{\"dx\":1.0,\"dy\":0}",
       "invalid args `dx` for command `move_window_by`: invalid type: floating point `1.0`, "
       "expected an integer from -2147483648 to 2147483647"},
      {"move_window_by", "{\"dy\":\"a\"}",
       "invalid args `dx` for command `move_window_by`: command move_window_by missing required "
       "key dx"},
      {"installUpdate", "{\"installerPath\":\"/tmp/x\"}",
       "invalid args `fileType` for command `installUpdate`: command installUpdate missing "
       "required key fileType"},
      {"installUpdate", "{\"fileType\":\"nsis\"}",
       "invalid args `installerPath` for command `installUpdate`: command installUpdate missing "
       "required key installerPath"},
      {"get_session_files", "{\"sessionId\":7}",
       "invalid args `sessionId` for command `get_session_files`: invalid type: integer `7`, "
       "expected a string"},
      {"delete_history_session", "{}",
       "invalid args `sessionId` for command `delete_history_session`: command "
       "delete_history_session missing required key sessionId"},
      {"setPendingUpdate", "{\"update\":5}",
       "invalid args `update` for command `setPendingUpdate`: "},  // + the record reader's reason
  };
  // Each case must be handled, answered exactly once and refused. The dispatcher answers plain
  // commands itself, before any body runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + (c.args ? c.args : "<none>"));
    // nullptr means args_json stays empty, which differs from sending "{}".
    auto args = c.args ? std::optional<std::string>(c.args) : std::nullopt;
    Outcome out = invoke(c.command, args);
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.answers, 1);
    ASSERT_TRUE(out.answer.has_value());
    // ASSERT stops this case on an unexpected success and prints the value that came back.
    ASSERT_FALSE(out.ok()) << out.value();
    // An expected text ending in ": " is only a prefix: the record reader's reason follows it, so
    // the error must start with the prefix and be longer.
    if (std::string_view(c.expected).ends_with(": ")) {
      EXPECT_TRUE(out.error().starts_with(c.expected)) << out.error();
      EXPECT_GT(out.error().size(), std::string_view(c.expected).size());
    } else {
      EXPECT_EQ(out.error(), c.expected);
    }
  }
}

// The same rules for task commands: the dispatcher returns at once and the
// refusal comes from the task.
TEST_F(CommandsTest, TaskArgumentRefusals) {
  struct Case {
    const char* command;
    const char* args;
    const char* expected;
  };
  // Order matters here too: with ip missing, a port of 65536 is never checked. The bound is 0 to
  // 65535, so 65536 and -1 are both out of range, and the string "45821" is refused by type.
  const Case cases[] = {
      {"request_connection", "{\"port\":45821,\"name\":\"n\",\"os\":\"Windows\",\"mac\":\"m\"}",
       "invalid args `ip` for command `request_connection`: command request_connection missing "
       "required key ip"},
      // With ip missing, port is not examined.
      {"request_connection", "{\"port\":65536}",
       "invalid args `ip` for command `request_connection`: command request_connection missing "
       "required key ip"},
      {"request_connection", "{\"ip\":\"10.0.0.2\",\"port\":65536,\"name\":\"n\"}",
       "invalid args `port` for command `request_connection`: invalid value: integer `65536`, "
       "expected an integer from 0 to 65535"},
      {"request_connection", "{\"ip\":\"10.0.0.2\",\"port\":-1,\"name\":\"n\"}",
       "invalid args `port` for command `request_connection`: invalid value: integer `-1`, "
       "expected an integer from 0 to 65535"},
      {"request_connection", "{\"ip\":\"10.0.0.2\",\"port\":\"45821\"}",
       "invalid args `port` for command `request_connection`: invalid type: string \"45821\", "
       "expected an integer from 0 to 65535"},
      {"request_connection", "{\"ip\":\"10.0.0.2\",\"port\":45821,\"name\":\"n\",\"os\":\"W\"}",
       "invalid args `mac` for command `request_connection`: command request_connection missing "
       "required key mac"},
      {"send_files",
       "{\"ip\":\"10.0.0.2\",\"port\":1,\"name\":\"n\",\"filePaths\":[\"a\",3],\"transferId\":\"t\"}",
       "invalid args `filePaths` for command `send_files`: invalid type: integer `3`, expected a "
       "string"},
      {"send_files", "{\"ip\":\"10.0.0.2\",\"port\":1,\"name\":\"n\",\"filePaths\":\"a\"}",
       "invalid args `filePaths` for command `send_files`: invalid type: string \"a\", expected a "
       "sequence of strings"},
      {"send_files", "{\"ip\":\"10.0.0.2\",\"port\":1,\"name\":\"n\",\"filePaths\":[]}",
       "invalid args `transferId` for command `send_files`: command send_files missing required "
       "key transferId"},
      {"request_transfer", "{\"filePaths\":[]}",
       "invalid args `deviceId` for command `request_transfer`: command request_transfer missing "
       "required key deviceId"},
      {"disconnect_device", "{}",
       "invalid args `ip` for command `disconnect_device`: command disconnect_device missing "
       "required key ip"},
      {"accept_transfer", "{\"ip\":1}",
       "invalid args `ip` for command `accept_transfer`: invalid type: integer `1`, expected a "
       "string"},
      {"reject_transfer", "{}",
       "invalid args `ip` for command `reject_transfer`: command reject_transfer missing required "
       "key ip"},
      {"cancel_transfer", "{}",
       "invalid args `ip` for command `cancel_transfer`: command cancel_transfer missing required "
       "key ip"},
      {"reveal_file", "{\"path\":true}",
       "invalid args `path` for command `reveal_file`: invalid type: boolean `true`, expected a "
       "string"},
      {"downloadUpdate", "{}",
       "invalid args `url` for command `downloadUpdate`: command downloadUpdate missing required "
       "key url"},
      {"downloadUpdateProgress", "{\"url\":null}",
       "invalid args `url` for command `downloadUpdateProgress`: invalid type: null, expected a "
       "string"},
  };
  // No ASSERT on the answer: a missing answer gives error() its marker text, which already fails
  // the comparison.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    Outcome out = invoke(c.command, std::string(c.args));
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.answers, 1);
    EXPECT_EQ(out.error(), c.expected);
  }
}

TEST_F(CommandsTest, BytesPayloadIsRefusedForKeyedArguments) {
  // No JSON arguments, only a bytes payload. A command that reads keys refuses it and names the
  // first key it wanted.
  Outcome out = invoke("check_file_exists", std::nullopt, std::string("\x01\x02", 2));
  EXPECT_EQ(out.error(),
            "invalid args `path` for command `check_file_exists`: command check_file_exists "
            "expected a value for key path but the IPC call used a bytes payload");
  // A command without keyed arguments does not look at the payload.
  EXPECT_EQ(invoke("getPlatform", std::nullopt, std::string("xyz")).value(), "\"WINDOWS\"");
}

TEST_F(CommandsTest, UnknownNamesAreLeftToTheShell) {
  // Names are matched exactly: a different case, a missing underscore or a trailing space are not
  // commands here, and nothing replies to them.
  for (const char* name : {"get_os_info", "getplatform", "GETPLATFORM", "Exit_app", "exitapp",
                           "get_device_name ", "", "plugin:event|listen"}) {
    SCOPED_TRACE(name);
    Outcome out = invoke(name, std::string("{}"));
    EXPECT_FALSE(out.handled);
    EXPECT_EQ(out.answers, 0);
  }
}

TEST_F(CommandsTest, PlatformIsTheFixedText) {
  // The arguments are ignored whatever their shape, and the answer is the JSON string text with
  // its quotes.
  for (const char* args : {"{}", "null", "{\"x\":1}", "[1,2]"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(invoke("getPlatform", std::string(args)).value(), "\"WINDOWS\"");
  }
}

TEST_F(CommandsTest, CheckFileExists) {
  auto dir = std::filesystem::temp_directory_path();
  // write_string escapes the path into JSON, including an embedded NUL. The unknown "extra" key
  // shows that extra keys are not refused.
  auto args = [](const std::string& p) {
    std::string out = "{\"path\":";
    quillet::json::write_string(out, p);
    return out + ",\"extra\":[1]}";
  };
  // The temporary directory itself exists, so a directory counts as existing.
  EXPECT_EQ(invoke("check_file_exists", args(dir.string())).value(), "true");
  EXPECT_EQ(invoke("check_file_exists", args((dir / "quillet-no-such-file").string())).value(),
            "false");
  // An empty path and a URL each answer false rather than being refused.
  EXPECT_EQ(invoke("check_file_exists", args("")).value(), "false");
  EXPECT_EQ(invoke("check_file_exists", args("https://example.invalid/x")).value(), "false");
  // Only the part before a NUL would reach the system: the whole path names nothing.
  EXPECT_EQ(invoke("check_file_exists", args(dir.string() + std::string(1, '\0') + "x")).value(),
            "false");
}

TEST_F(CommandsTest, MinimizeTheCallingWindow) {
  shell_.add_window("floating");
  // Sent from "floating": only the window that made the call is minimized, and "main" stays as it
  // was.
  EXPECT_EQ(invoke("app_minimize", std::string("{}"), std::nullopt, "floating").value(), "null");
  EXPECT_TRUE(shell_.window_state("floating")->minimized);
  EXPECT_FALSE(shell_.window_state("main")->minimized);
  // A refused minimize still answers null.
  shell_.set_fail_operations(true);
  EXPECT_EQ(invoke("app_minimize", std::string("{}")).value(), "null");
}

TEST_F(CommandsTest, BothExitNamesEndWithStatusZero) {
  EXPECT_EQ(invoke("exit_app", std::string("{}")).value(), "null");
  EXPECT_EQ(invoke("exitApp", std::string("{}")).value(), "null");
  // One exit status of 0 is recorded per call, one for each of the two names.
  EXPECT_EQ(shell_.exit_codes(), (std::vector<int>{0, 0}));
}

TEST_F(CommandsTest, PendingUpdateRoundTrip) {
  EXPECT_EQ(invoke("getPendingUpdate", std::string("{}")).value(), "null");
  // A forced update in the argument's "update" key, with notes given as null.
  const std::string forced =
      R"({"update":{"version":"2.0.0","download_url":"https://10.77.0.3/q.exe","file_type":"nsis","is_force_update":true,"notes":null,"size":"3 MB"}})";
  EXPECT_EQ(invoke("setPendingUpdate", forced).value(), "null");
  EXPECT_TRUE(quillet::updater::is_forced_update_pending());
  // Read back as the bare record, keys in the same order, with null notes kept.
  EXPECT_EQ(invoke("getPendingUpdate", std::string("{}")).value(),
            R"({"version":"2.0.0","download_url":"https://10.77.0.3/q.exe","file_type":"nsis","is_force_update":true,"notes":null,"size":"3 MB"})");

  // Refused updates leave the pending one as it was.
  for (const char* bad : {R"({"update":5})", R"({"update":{"download_url":"x"}})",
                          R"({"update":"2.0.0"})"}) {
    SCOPED_TRACE(bad);
    Outcome out = invoke("setPendingUpdate", std::string(bad));
    EXPECT_TRUE(out.error().starts_with("invalid args `update` for command `setPendingUpdate`: "))
        << out.error();
    EXPECT_TRUE(quillet::updater::is_forced_update_pending());
  }

  // null and an absent key both clear it.
  EXPECT_EQ(invoke("setPendingUpdate", std::string(R"({"update":null})")).value(), "null");
  EXPECT_FALSE(quillet::updater::is_forced_update_pending());
  EXPECT_EQ(invoke("setPendingUpdate", forced).value(), "null");
  EXPECT_EQ(invoke("setPendingUpdate", std::string("{}")).value(), "null");
  EXPECT_EQ(invoke("getPendingUpdate", std::string("{}")).value(), "null");

  // An update that is not forced (or does not say) is not.
  EXPECT_EQ(invoke("setPendingUpdate",
                   std::string(R"({"update":{"version":"2","download_url":"u"}})"))
                .value(),
            "null");
  EXPECT_FALSE(quillet::updater::is_forced_update_pending());
}

TEST_F(CommandsTest, ForcedUpdateEmptiesTheDeviceList) {
  quillet::records::UpdateInfo info;
  info.version = "9.9.9";
  info.is_force_update = true;
  // Set directly rather than through setPendingUpdate, so only get_nearby_devices is under test.
  quillet::updater::set_pending_update(info);
  // With a forced update pending the device list answers empty.
  EXPECT_EQ(invoke("get_nearby_devices", std::string("{}")).value(), "[]");
}

TEST_F(CommandsTest, HistoryCommandsNeedTheDatabaseState) {
  // Keys are read before the state.
  EXPECT_EQ(invoke("get_session_files", std::string("{}")).error(),
            "invalid args `sessionId` for command `get_session_files`: command get_session_files "
            "missing required key sessionId");
  // None of these needs a key, so the refusal comes from the database state, which this fixture
  // never sets up.
  for (const char* name : {"get_history_sessions", "get_lifetime_stats", "clear_history_sessions"}) {
    SCOPED_TRACE(name);
    Outcome out = invoke(name, std::string("{}"));
    EXPECT_TRUE(out.error().starts_with(std::string("state not managed for command `") + name))
        << out.error();
  }
}

}  // namespace
