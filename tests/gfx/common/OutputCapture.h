#ifndef TESTS_GFX_COMMON_OUTPUTCAPTURE_H
#define TESTS_GFX_COMMON_OUTPUTCAPTURE_H

// Captures what the process writes to its standard output (kaOutput) while the capture lives: the
// output file descriptor is pointed at a temporary file and restored at the end. Line ends come back
// as plain new lines.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

class OutputCapture {
public:
    OutputCapture() : _saved(-1), _file(std::tmpfile())
    {
        std::fflush(stdout);
        if (!_file) return;
        _saved = _dup(_fileno(stdout));
        _dup2(_fileno(_file), _fileno(stdout));
    }
    ~OutputCapture()
    {
        restore();
        if (_file) std::fclose(_file);
    }
    // Everything written so far.
    std::string text()
    {
        std::fflush(stdout);
        if (!_file) return std::string();
        std::string all;
        std::fseek(_file, 0, SEEK_SET);
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), _file)) > 0) {
            // The standard output is a text stream: its line ends are written as CR LF.
            for (size_t i = 0; i < n; ++i) {
                if (buffer[i] != '\r') all += buffer[i];
            }
        }
        std::fseek(_file, 0, SEEK_END);
        return all;
    }

private:
    void restore()
    {
        std::fflush(stdout);
        if (_saved >= 0) {
            _dup2(_saved, _fileno(stdout));
            _close(_saved);
            _saved = -1;
        }
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    int _saved;
    FILE* _file;
};

#endif
