#include "storage/Restic.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace hxagent {

namespace {

constexpr size_t kMaxStderr = 64 << 10;
constexpr size_t kMaxStdout = 256ull << 20;  // snapshot lists; dumps use Start

// Variables whose values must never be shown (restic's and its backends').
const char* const kSecretVariables[] = {
    "RESTIC_PASSWORD",     "RESTIC_REST_PASSWORD",   "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN",
    "B2_ACCOUNT_KEY",      "AZURE_ACCOUNT_KEY",      "AZURE_ACCOUNT_SAS",     "OS_PASSWORD",
    "ST_KEY",              "GOOGLE_ACCESS_TOKEN",    "RESTIC_KEY_HINT",       "ALIBABA_CLOUD_ACCESS_KEY_SECRET",
    "ALIBABA_CLOUD_SECURITY_TOKEN"};

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string FindOnPath(const std::string& name) {
    std::stringstream path(Env("PATH"));
    std::string dir;
    while (std::getline(path, dir, ':')) {
        // An empty entry is the current folder. (Built by appending: GCC 12 warns falsely on
        // assigning "." to `dir`, and on dir + "/" + name, in optimised builds.)
        std::string candidate = dir.empty() ? std::string(".") : dir;
        candidate.append("/").append(name);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// An anonymous file for a child's output (a pipe could fill up while we feed its stdin).
int TempFd() {
    int fd = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    char name[] = "/tmp/hxagent-restic-XXXXXX";  // file systems without O_TMPFILE
    fd = ::mkostemp(name, O_CLOEXEC);
    if (fd >= 0) ::unlink(name);
    return fd;
}

std::string ReadAll(int fd, size_t limit) {
    std::string out;
    if (fd < 0) return out;
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(std::min<size_t>(static_cast<size_t>(n), limit - std::min(limit, out.size()))));
        if (out.size() >= limit) break;
    }
    return out;
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.size() < 3) return;  // too short to be a secret worth hiding, and would garble text
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The password of "scheme://user:password@host", or "".
std::string UrlPassword(const std::string& repository) {
    const auto scheme = repository.find("://");
    if (scheme == std::string::npos) return {};
    const auto at = repository.find('@', scheme + 3);
    const auto slash = repository.find('/', scheme + 3);
    if (at == std::string::npos || (slash != std::string::npos && slash < at)) return {};
    const auto colon = repository.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return {};
    return repository.substr(colon + 1, at - colon - 1);
}

// Forks restic with the given descriptors as its 0, 1 and 2; -1 with `error`.
int Spawn(const std::string& binary, const std::vector<std::string>& argv, int in, int out, int err,
          std::string& error) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start restic: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(126);  // the parent died before the line above
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(binary.c_str(), args.data());
        ::_exit(127);
    }
    return pid;
}

ResticResult Reap(int pid, int outFd, int errFd, const std::string& repository) {
    ResticResult r;
    r.started = true;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(outFd, kMaxStdout);
    r.err = Trim(Scrub(ReadAll(errFd, kMaxStderr), repository));
    if (r.exitCode == 127 && r.err.empty()) {
        r.started = false;
        r.err = "restic could not be executed";
    }
    return r;
}

}  // namespace

bool ParseResticVersion(const std::string& text, int& major, int& minor, int& patch) {
    return std::sscanf(text.c_str(), "restic %d.%d.%d", &major, &minor, &patch) == 3;
}

std::string RedactRepository(const std::string& repository) {
    std::string out = repository;
    const std::string password = UrlPassword(repository);
    if (!password.empty()) {
        const auto scheme = repository.find("://");
        const auto colon = repository.find(':', scheme + 3);
        out.replace(colon + 1, password.size(), "***");
    }
    return out;
}

std::string Scrub(const std::string& text, const std::string& repository) {
    std::string out = text;
    for (const char* name : kSecretVariables) ReplaceAll(out, Env(name), "***");
    ReplaceAll(out, UrlPassword(repository), "***");
    ReplaceAll(out, UrlPassword(Env("RESTIC_REPOSITORY")), "***");
    return out;
}

bool Restic::Locate(const RepositoryLocation& where, Restic& out, std::string& error) {
    out = Restic{};
    out.repository_ = where.repository.empty() ? Env("RESTIC_REPOSITORY") : where.repository;
    out.passwordFile_ = where.passwordFile;
    if (out.repository_.empty() && Env("RESTIC_REPOSITORY_FILE").empty()) {
        error = "no repository: give --repo or set RESTIC_REPOSITORY";
        return false;
    }
    if (out.passwordFile_.empty() && Env("RESTIC_PASSWORD").empty() && Env("RESTIC_PASSWORD_FILE").empty() &&
        Env("RESTIC_PASSWORD_COMMAND").empty()) {
        error = "no repository password: give --password-file or set RESTIC_PASSWORD_FILE, RESTIC_PASSWORD or "
                "RESTIC_PASSWORD_COMMAND";
        return false;
    }
    out.binary_ = FindOnPath("restic");
    if (out.binary_.empty()) {
        error = "restic is not installed (it is the repository engine: apt-get install restic)";
        return false;
    }
    ResticResult r = out.Run({"version"});
    int major = 0, minor = 0, patch = 0;
    if (!r.ok() || !ParseResticVersion(r.out, major, minor, patch)) {
        error = "cannot tell the version of " + out.binary_ + ": " + (r.ok() ? Trim(r.out) : Describe("version", r));
        return false;
    }
    if (major == 0 && minor < 14) {
        error = out.binary_ + " is restic " + std::to_string(major) + "." + std::to_string(minor) +
                "; hxagent needs 0.14 or newer (compressed repositories)";
        return false;
    }
    out.version_ = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    return true;
}

std::vector<std::string> Restic::Argv(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{binary_};
    const bool global = !args.empty() && args.front() == "version";
    if (!global) {
        if (!repository_.empty()) argv.insert(argv.end(), {"--repo", repository_});
        if (!passwordFile_.empty()) argv.insert(argv.end(), {"--password-file", passwordFile_});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

ResticResult Restic::Run(const std::vector<std::string>& args) const {
    ResticResult r;
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC), out = TempFd(), err = TempFd();
    std::string error;
    int pid = in >= 0 && out >= 0 && err >= 0 ? Spawn(binary_, Argv(args), in, out, err, error) : -1;
    if (pid < 0) {
        r.err = error.empty() ? std::string("cannot set up restic's output: ") + std::strerror(errno) : error;
    } else {
        r = Reap(pid, out, err, repository_);
    }
    for (int fd : {in, out, err})
        if (fd >= 0) ::close(fd);
    return r;
}

std::unique_ptr<ResticProcess> Restic::Start(const std::vector<std::string>& args, Pipe pipe,
                                             std::string& error) const {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe for restic: ") + std::strerror(errno);
        return nullptr;
    }
    // A disk streams through this pipe: 1 MiB instead of 64 KiB saves most context switches
    // (best effort; the system's pipe-max-size may be lower).
    ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    std::unique_ptr<ResticProcess> p(new ResticProcess);
    p->errFd_ = TempFd();
    p->repository_ = repository_;
    int childIn = -1, childOut = -1;
    if (pipe == Pipe::Stdin) {
        p->fd_ = fds[1];
        childIn = fds[0];
        p->outFd_ = TempFd();
        childOut = p->outFd_;
    } else {
        p->fd_ = fds[0];
        childOut = fds[1];
        childIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    if (p->errFd_ >= 0 && childOut >= 0 && childIn >= 0)
        p->pid_ = Spawn(binary_, Argv(args), childIn, childOut, p->errFd_, error);
    else
        error = std::string("cannot set up restic's output: ") + std::strerror(errno);
    ::close(pipe == Pipe::Stdin ? fds[0] : fds[1]);
    if (pipe == Pipe::Stdout && childIn >= 0) ::close(childIn);
    if (p->pid_ < 0) return nullptr;
    return p;
}

ResticProcess::~ResticProcess() {
    if (pid_ > 0) Kill();
    for (int fd : {fd_, outFd_, errFd_})
        if (fd >= 0) ::close(fd);
}

ResticResult ResticProcess::Finish() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ <= 0) return {};
    ResticResult r = Reap(pid_, outFd_, errFd_, repository_);
    pid_ = -1;
    return r;
}

ResticResult ResticProcess::Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    return Finish();
}

std::string Restic::Display() const { return RedactRepository(repository_); }

std::string Restic::Describe(const std::string& verb, const ResticResult& r) {
    if (!r.started) return "restic " + verb + " could not run: " + r.err;
    std::string why = r.err;
    // restic's fatal line is the useful one; keep the message to its last lines.
    if (why.size() > 2000) why = "..." + why.substr(why.size() - 2000);
    return "restic " + verb + " failed (" + (r.exitCode < 0 ? std::string("killed") : "exit " + std::to_string(r.exitCode)) +
           ")" + (why.empty() ? "" : ": " + why);
}

}  // namespace hxagent
