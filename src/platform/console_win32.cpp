// The console on Windows: arguments from the UTF-16 command line, and UTF-8 output written to a
// console through WriteConsoleW.
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <streambuf>

#include "platform/console.hpp"
#include "platform/wide_text_win32.hpp"

namespace kiv::platform {
namespace {

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle && GetConsoleMode(handle, &mode);
}

// Bytes at the end of `text` that begin a UTF-8 sequence not yet complete: kept for the next write.
std::size_t incomplete_tail(const std::string& text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

// A stream buffer that hands UTF-8 to the console as UTF-16.
class ConsoleBuffer final : public std::streambuf {
  public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}
    ~ConsoleBuffer() override { flush(); }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        pending_ += traits_type::to_char_type(c);
        if (pending_.size() >= 4096) flush();
        return c;
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        pending_.append(data, static_cast<std::size_t>(count));
        if (pending_.size() >= 4096) flush();
        return count;
    }
    int sync() override {
        flush();
        return 0;
    }

  private:
    void flush() {
        const std::size_t keep = incomplete_tail(pending_);
        const std::wstring wide =
            utf8_to_utf16_lossy(std::string_view(pending_).substr(0, pending_.size() - keep));
        pending_.erase(0, pending_.size() - keep);
        for (std::size_t at = 0; at < wide.size();) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
            if (!WriteConsoleW(console_, wide.data() + at, chunk, &written, nullptr) || !written)
                return;
            at += written;
        }
    }

    HANDLE console_;
    std::string pending_;
};

}  // namespace

namespace {

std::atomic<bool>* interrupted = nullptr;

BOOL WINAPI note_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (interrupted) interrupted->store(true);
    // After a close event Windows ends the process once this returns: give the loop its moment.
    if (event == CTRL_CLOSE_EVENT) Sleep(2000);
    return TRUE;
}

}  // namespace

void on_interrupt_set(std::atomic<bool>* flag) {
    interrupted = flag;
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

bool stdout_is_terminal() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
    // A console counts when it takes virtual-terminal sequences, so that colors show.
    return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {  // cannot happen short of memory exhaustion; argv is the best left
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        return args;
    }
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(utf16_to_wtf8(wide[i]));
    LocalFree(wide);
    return args;
}

struct ConsoleUtf8Output::State {
    struct Redirect {
        std::ostream& stream;
        std::streambuf* saved;
        std::unique_ptr<ConsoleBuffer> buffer;
    };
    std::vector<Redirect> redirects;
};

ConsoleUtf8Output::ConsoleUtf8Output() : state_(std::make_unique<State>()) {
    const std::pair<std::ostream*, DWORD> streams[] = {{&std::cout, STD_OUTPUT_HANDLE},
                                                       {&std::cerr, STD_ERROR_HANDLE}};
    for (const auto& [stream, which] : streams) {
        HANDLE handle = GetStdHandle(which);
        if (!is_console(handle)) {
            // On a pipe or a file the output is exactly its bytes: the C runtime's text mode
            // would turn every line feed into CR LF.
            _setmode(_fileno(which == STD_OUTPUT_HANDLE ? stdout : stderr), _O_BINARY);
            continue;
        }
        stream->flush();
        auto buffer = std::make_unique<ConsoleBuffer>(handle);
        std::streambuf* saved = stream->rdbuf(buffer.get());
        state_->redirects.push_back({*stream, saved, std::move(buffer)});
    }
}

ConsoleUtf8Output::~ConsoleUtf8Output() {
    for (auto& redirect : state_->redirects) {
        redirect.stream.flush();
        redirect.stream.rdbuf(redirect.saved);
    }
}

}  // namespace kiv::platform
