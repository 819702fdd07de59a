/*
 * Helpers for the Linux tests: they run programs and the autocli binary, and run shell scripts
 * under unshare with AUTOCLI set. A shell step function prints marker lines that ParseSteps turns
 * into a map of step results, which ExpectSteps then checks. InPrivateNamespace forks a child into
 * a new namespace, runs a body there and sends its string answer back through a pipe. An answer of
 * "" passes, a "SKIP: " prefix skips and any other text fails, as ExpectNamespaceAnswer decides.
 */
#include "LinuxTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace LinuxTest {

Ran Run(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    return TestSupport::RunProgram(args, env);
}

Ran Autocli(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    return TestSupport::RunAutocli(args, "", env);
}

// Returns the what() text of a std::runtime_error thrown by body, or "<no error>" if it returns
// normally; any other exception type propagates to the caller.
std::string ErrorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

// Splits on whitespace only, with no quoting, so a single argument cannot contain a space.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// Builds "unshare <flags> -- /bin/sh -c <script>"; AUTOCLI comes first in the environment, ahead
// of the caller's entries, so scripts can always refer to "$AUTOCLI".
Ran RunInNamespaces(const std::vector<std::string>& flags, const std::string& script,
                    const std::vector<std::string>& env)
{
    std::vector<std::string> argv{"unshare"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {"--", "/bin/sh", "-c", script});
    std::vector<std::string> fullEnv{std::string("AUTOCLI=") + AUTOCLI_BINARY};
    fullEnv.insert(fullEnv.end(), env.begin(), env.end());
    return Run(argv, fullEnv);
}

// Runs the command with stderr merged into stdout, then prints "@@<name> <status>" and the
// captured text. Command substitution strips trailing newlines and echo adds one back, so "step a
// true" prints "@@a 0" and then one empty line.
const char* const kStepFunction =
    "step() { name=$1; shift; out=$(\"$@\" 2>&1); echo \"@@$name $?\"; echo \"$out\"; }\n";

// A line starting with "@@" opens a step: the name runs up to the first space and the rest is
// parsed as the exit code, so "@@s3 1" gives step s3 with exit code 1. Every other line is
// appended, with its newline, to the open step; lines before any marker go to the step with the
// empty name.
std::map<std::string, Step> ParseSteps(const std::string& out)
{
    std::map<std::string, Step> steps;
    std::string current;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("@@", 0) == 0) {
            const auto blank = line.find(' ');
            current = line.substr(2, blank - 2);
            steps[current].exitCode = std::stoi(line.substr(blank + 1));
        } else {
            steps[current].output += line + "\n";
        }
    }
    return steps;
}

// Uses operator[], so a step that never ran is compared as a default Step; an empty contains
// always matches because find("") returns 0.
void ExpectSteps(std::map<std::string, Step>& steps, const std::vector<StepExpectation>& expected)
{
    for (const auto& e : expected) {
        SCOPED_TRACE(e.step);
        EXPECT_EQ(steps[e.step].exitCode, e.exitCode) << steps[e.step].output;
        EXPECT_NE(steps[e.step].output.find(e.contains), std::string::npos) << steps[e.step].output;
    }
}

// Probes with "unshare <flags> -- true"; nullopt means the namespaces can be made, otherwise the
// message names the flags and gives stderr, or the exit code when stderr is empty.
std::optional<std::string> NamespaceProblem(const std::vector<std::string>& flags)
{
    std::vector<std::string> argv{"unshare"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {"--", "true"});
    const Ran ran = Run(argv);
    if (ran.exitCode == 0)
        return std::nullopt;
    std::string flagText;
    for (const auto& f : flags)
        flagText += " " + f;
    return "cannot make a private namespace (unshare" + flagText +
           "): " + (ran.err.empty() ? "exit " + std::to_string(ran.exitCode) : ran.err);
}

namespace {

// The private namespace of kind `flags` for a child, or why it cannot be made.
std::string EnterNamespace(int flags)
{
    // Only the calling process (the forked child) changes namespace. For a mount namespace, / is
    // remounted recursively private so that mounts made by the body do not propagate back to the
    // parent's namespace.
    if (::unshare(flags) != 0)
        return std::string("SKIP: cannot make a private namespace: ") + std::strerror(errno);
    if ((flags & CLONE_NEWNS) && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("SKIP: cannot make the mounts private: ") + std::strerror(errno);
    return "";
}

// Forks so that the test process itself never leaves its namespaces. The child writes its answer
// to the pipe and leaves with _exit(0), which skips exit handlers and destructors; any other end
// of the child is reported together with the text it managed to send.
std::string InPrivateNamespace(int flags, const std::function<std::string()>& body)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string answer = EnterNamespace(flags);
        if (answer.empty()) {
            try {
                answer = body();
            } catch (const std::exception& e) {
                answer = std::string("exception: ") + e.what();
            }
        }
        // Loops over partial writes; if a write fails the loop stops and the parent receives a
        // truncated answer.
        const char* data = answer.data();
        std::size_t left = answer.size();
        while (left > 0) {
            const ssize_t n = ::write(pipeFds[1], data, left);
            if (n <= 0)
                break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    // Reads until end of file, which comes once the child's write end is closed by its exit; an
    // EINTR is retried instead of being taken as the end.
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Retried on EINTR so that status always describes the child's real end.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended abnormally (status " + std::to_string(status) + "): " + answer;
    return answer;
}

} // namespace

std::string InPrivateMountNamespace(const std::function<std::string()>& body)
{
    return InPrivateNamespace(CLONE_NEWNS, body);
}

std::string InPrivateNetworkNamespace(const std::function<std::string()>& body)
{
    return InPrivateNamespace(CLONE_NEWNET, body);
}

// "SKIP: " is 6 characters, so only the reason is reported; any other non-empty answer fails with
// that text as the mismatch.
void ExpectNamespaceAnswer(const std::string& answer)
{
    if (answer.rfind("SKIP: ", 0) == 0)
        GTEST_SKIP() << answer.substr(6);
    EXPECT_EQ(answer, "");
}

// /proc/filesystems lines end in a tab and the name, such as "nodev\tnfs", so only the exact name
// nfs counts and a line for nfs4 alone does not.
bool KernelHasNfsClient()
{
    std::ifstream in("/proc/filesystems");
    for (std::string line; std::getline(in, line);)
        if (line.size() > 4 && line.substr(line.size() - 4) == "\tnfs")
            return true;
    return false;
}

} // namespace LinuxTest
