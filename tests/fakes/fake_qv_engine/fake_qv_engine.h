#pragma once

// Scripting of the fake engine. Each function of the C interface logs one
// line "name arg arg ..." (texts as given, numbers in decimal) and returns
// its scripted result, or its default (0, or what a null engine gives).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/qv_engine.h"

namespace quillon::fake_engine {

// The one engine object the fake hands out.
qv_engine* engine();

// Forgets every script, the log and the text counts.
void reset();

// The integer result of a function (any width).
void set_result(const std::string& function, int64_t result);
// Successive results; the last one repeats.
void set_results(const std::string& function, std::vector<int64_t> results);

// The text behind a size-query copy or an allocated text. Each call takes
// the next text of the list (the last repeats), so a text that grows
// between the size query and the copy is scripted as two texts.
void set_text(const std::string& function, std::string text);
void set_texts(const std::string& function, std::vector<std::string> texts);
// An allocated-text function returns null.
void set_null_text(const std::string& function);

std::vector<std::string> log();
// Lines of the log that begin with the function's name.
std::vector<std::string> calls_of(const std::string& function);
void clear_log();

// Allocated texts not freed yet, and how many were freed in all.
int outstanding_texts();
int freed_texts();

}  // namespace quillon::fake_engine
