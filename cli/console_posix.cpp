// Standard streams, signals and the entry point of the POSIX build.
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "console.h"
#include "program.h"
#include "quote.h"
#include "stop_request.h"

namespace kestrin::cli {

namespace {

volatile std::sig_atomic_t g_signal = 0;

void onSignal(int signal) {
    g_signal = signal;
    kestrin::requestStop();
}

}  // namespace

const bool kListLinesEndInCrLf = false;

std::string shellQuoted(const std::string& name) {
    return quoteName(name);
}

bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

bool writeText(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && !std::ferror(stream);
}

void wipeLine(std::FILE* stream) {
    writeText(stream, "\r\033[K");
}

void stopWhenInterrupted() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored on the way in (a job started with nohup or in the background)
        // stays ignored, as the one who started us asked.
        struct sigaction before {};
        sigaction(signal, nullptr, &before);
        if (before.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
    // A reader that goes away is a write error on standard output, which stops the run
    // cleanly, rather than a signal that would end it with temporary files left behind.
    std::signal(SIGPIPE, SIG_IGN);
    // A file larger than the user's limit allows is a write that fails ("File too large"),
    // reported for that file, rather than a signal that ends the run with no report.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool wasInterrupted() {
    return g_signal != 0;
}

int endAsInterrupted() {
    std::fflush(stdout);
    signal(g_signal, SIG_DFL);
    raise(g_signal);
    return 128 + g_signal;
}

}  // namespace kestrin::cli

int main(int argc, char** argv) {
    return kestrin::cli::runProgram(argc, argv);
}
