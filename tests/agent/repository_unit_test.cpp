// The repository engine's parts that need no repository: finding and vetting restic (a
// fake restic script on PATH), hiding secrets, reading restic's JSON, and the stream copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DataMover.h"
#include "storage/RepositoryStore.h"
#include "storage/Restic.h"
#include "storage/StreamCopy.h"

namespace {

namespace fs = std::filesystem;
using namespace hxagent;

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
public:
    void Set(const char* name, const std::string& value) {
        Save(name);
        ::setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        Save(name);
        ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (auto& [name, value] : saved_)
            value ? (void)::setenv(name.c_str(), value->c_str(), 1) : (void)::unsetenv(name.c_str());
    }

private:
    void Save(const char* name) {
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class ResticTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("hx-restic-unit-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "bin");
        ::signal(SIGPIPE, SIG_IGN);  // as hxagent does: a restic that dies early closes our pipe
        env_.Set("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
        env_.Set("RESTIC_PASSWORD", "unit-secret-password");
        env_.Unset("RESTIC_PASSWORD_FILE");
        env_.Unset("RESTIC_PASSWORD_COMMAND");
        env_.Unset("RESTIC_REPOSITORY");
        env_.Unset("RESTIC_REPOSITORY_FILE");
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A fake restic: `body` is the shell script after the shebang.
    void FakeRestic(const std::string& body) {
        const fs::path p = dir_ / "bin" / "restic";
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    fs::path dir_;
    ScopedEnv env_;
};

TEST_F(ResticTest, LocateSaysWhatIsMissing) {
    struct Case {
        const char* name;
        std::string fake;  // "" = no restic on PATH
        RepositoryLocation where;
        bool password;
        std::string expect;  // "" = success
    };
    const std::string good = "echo 'restic 0.14.0 compiled with go1.19.8 on linux/amd64'";
    const Case cases[] = {
        {"no repository", good, {"", ""}, true, "give --repo or set RESTIC_REPOSITORY"},
        {"no password", good, {"/r", ""}, false, "no repository password"},
        {"restic missing", "", {"/r", ""}, true, "restic is not installed"},
        {"too old", "echo 'restic 0.12.1 compiled with go1.15'", {"/r", ""}, true, "needs 0.14 or newer"},
        {"not restic", "echo hello", {"/r", ""}, true, "cannot tell the version"},
        {"password file", good, {"/r", "/etc/pw"}, false, ""},
        {"fine", good, {"/r", ""}, true, ""},
    };
    for (const auto& c : cases) {
        fs::remove(dir_ / "bin" / "restic");
        if (!c.fake.empty()) FakeRestic(c.fake);
        ScopedEnv env;
        if (!c.password) env.Unset("RESTIC_PASSWORD");
        if (c.fake.empty()) env.Set("PATH", (dir_ / "bin").string());
        Restic restic;
        std::string error;
        const bool ok = Restic::Locate(c.where, restic, error);
        if (c.expect.empty()) {
            EXPECT_TRUE(ok) << c.name << ": " << error;
            EXPECT_EQ(restic.version(), "0.14.0") << c.name;
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
        }
    }
}

// A failing restic's reason reaches the caller, without the secrets it may have printed,
// and a backup whose restic fails leaves no part behind in the writer's bookkeeping.
TEST_F(ResticTest, FailuresCarryResticsReasonWithoutSecrets) {
    FakeRestic(R"(case "$*" in
  version) echo 'restic 0.14.0 compiled with go';;
  *backup*) cat >/dev/null; echo "Fatal: unable to save: password $RESTIC_PASSWORD rejected by rest:http://u:hunter22@h/" >&2; exit 1;;
  *) echo "Fatal: wrong password $RESTIC_PASSWORD" >&2; exit 1;;
esac)");
    Restic restic;
    std::string error;
    ASSERT_TRUE(Restic::Locate({"rest:http://u:hunter22@h/", ""}, restic, error)) << error;
    EXPECT_EQ(restic.Display(), "rest:http://u:***@h/");

    std::vector<RepoSnapshot> snaps;
    EXPECT_FALSE(ListSnapshots(restic, {"hxagent"}, snaps, error));
    EXPECT_NE(error.find("restic snapshots failed (exit 1): Fatal: wrong password ***"), std::string::npos) << error;

    const fs::path disk = dir_ / "disk";
    std::ofstream(disk) << std::string(100000, 'x');
    RepositoryWriter writer(restic, "i-1", "proxy", "tag", "key");
    std::string snapshot;
    std::uint64_t added = 0;
    MoveResult r = writer.PutDisk(disk.string(), 100000, "d-1.img", {}, snapshot, added);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("unable to save"), std::string::npos) << r.error;
    for (const char* secret : {"unit-secret-password", "hunter22"})
        EXPECT_EQ(r.error.find(secret), std::string::npos) << r.error;
    EXPECT_EQ(writer.added(), 0u);
}

TEST(ResticText, RedactAndVersion) {
    const std::pair<std::string, std::string> repos[] = {
        {"/srv/repo", "/srv/repo"},
        {"rest:https://user:pw@host:8000/r", "rest:https://user:***@host:8000/r"},
        {"rest:https://host:8000/r", "rest:https://host:8000/r"},
        {"s3:https://oss-cn-hangzhou.aliyuncs.com/bucket/hx", "s3:https://oss-cn-hangzhou.aliyuncs.com/bucket/hx"},
        {"sftp:user@host:/srv/r", "sftp:user@host:/srv/r"},
    };
    for (const auto& [in, out] : repos) EXPECT_EQ(RedactRepository(in), out) << in;
    int a = 0, b = 0, c = 0;
    EXPECT_TRUE(ParseResticVersion("restic 0.16.4 compiled with go1.21", a, b, c));
    EXPECT_EQ(b, 16);
    EXPECT_FALSE(ParseResticVersion("rustic 0.5.0", a, b, c));
}

TEST(ResticText, SnapshotListAndTags) {
    std::vector<RepoSnapshot> out;
    std::string error;
    ASSERT_TRUE(ParseSnapshots(
        R"([{"time":"2026-01-02T03:04:05.1Z","paths":["/i-1/manifest.json"],"hostname":"i-proxy",
             "tags":["hxagent","hxpart:manifest","hxsize:42"],"id":"abcdef0123","short_id":"abcdef01"}])",
        out, error));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Tag("hxpart"), "manifest");
    EXPECT_EQ(out[0].Tag("hxsize"), "42");
    EXPECT_EQ(out[0].Tag("hx"), "");
    EXPECT_EQ(out[0].host, "i-proxy");
    EXPECT_TRUE(ParseSnapshots("null", out, error));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(ParseSnapshots("Fatal: no", out, error));
}

// The stream copies against the data mover's own checksum: holes and data, short and long
// streams, zero granules left unwritten on the target.
class StreamCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);  // a consumer that gives up closes the pipe on the producer
        dir_ = fs::temp_directory_path() / ("hx-stream-unit-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // 9 MiB: a hole, 1 MiB of data at 4 MiB, a trailing hole.
        source_ = (dir_ / "source").string();
        std::ofstream(source_).close();
        fs::resize_file(source_, kSize);
        std::fstream f(source_, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4 << 20);
        for (int i = 0; i < (1 << 20); ++i) f.put(static_cast<char>(i * 7 + 1));
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Runs `producer` writing into a pipe while `consumer` reads from it.
    template <class P, class C>
    void Through(P producer, C consumer) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread t([&] {
            producer(fds[1]);
            ::close(fds[1]);
        });
        consumer(fds[0]);
        ::close(fds[0]);
        t.join();
    }
    static constexpr std::uint64_t kSize = 9ull << 20;
    fs::path dir_;
    std::string source_;
};

TEST_F(StreamCopyTest, DeviceToStreamToDeviceRoundTrips) {
    const std::string expected = HashFile(source_, {}).digest;
    const std::string target = (dir_ / "target").string();
    std::ofstream(target).close();
    fs::resize_file(target, kSize + 4096);
    MoveResult sent, received;
    Through([&](int fd) { sent = DeviceToStream(source_, kSize, fd, "pipe", {}); },
            [&](int fd) { received = StreamToDevice(fd, "pipe", kSize, target, {}); });
    ASSERT_TRUE(sent.ok) << sent.error;
    ASSERT_TRUE(received.ok) << received.error;
    EXPECT_EQ(sent.digest, expected);
    EXPECT_EQ(received.digest, expected);
    EXPECT_EQ(received.dataBytes, 1u << 20);  // only the non-zero granules were written
    std::string error;
    EXPECT_TRUE(SameContent(source_, target, kSize, error)) << error;
}

TEST_F(StreamCopyTest, StreamOfTheWrongLengthOrASmallTargetFails) {
    struct Case {
        const char* name;
        std::uint64_t sent, expected, targetSize;
        const char* error;
    };
    const Case cases[] = {
        {"short", kSize - 1000, kSize, kSize, "ended after"},
        {"long", kSize, kSize - 4096, kSize, "holds more than"},
        {"small target", kSize, kSize, kSize - 4096, "holds"},
    };
    for (const auto& c : cases) {
        const std::string target = (dir_ / "t").string();
        std::ofstream(target).close();
        fs::resize_file(target, c.targetSize);
        MoveResult received;
        Through([&](int fd) { DeviceToStream(source_, c.sent, fd, "pipe", {}); },
                [&](int fd) { received = StreamToDevice(fd, "pipe", c.expected, target, {}); });
        EXPECT_FALSE(received.ok) << c.name;
        EXPECT_NE(received.error.find(c.error), std::string::npos) << c.name << ": " << received.error;
    }
}

}  // namespace
