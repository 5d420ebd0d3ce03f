// Entry of the converter: parses the six-field command line and runs one job.
#pragma once

#include <cstdint>
#include <string>

inline constexpr size_t kCommandLineMax = 1023;  // characters, without the terminating zero
inline constexpr size_t kPathMax = 259;

struct CommandLine {
    std::string output_path;
    std::string input_path;
    int32_t library_raw_size = 0;
    int16_t white_balance = 0;
    int16_t half_size = 0;
    int16_t vga_input = 0;
};

// The white space that separates fields: blank, tab, newline, vertical tab,
// form feed, carriage return.
bool is_command_line_blank(char c);

// Parses like "%s %s %ld %d %d %d"; returns the number of fields converted (0..6).
// A field that does not fit its buffer or its type ends the parse there.
int parse_command_line(const char* text, CommandLine& out);

// Returns 1 when the chosen job succeeded, 0 otherwise.
int16_t WinMain(void* instance, void* previous, const char* command_line, int16_t show);
