/*
 * Turns a RunRecord into the sidecar's JSON text by appending each key to one string in a fixed
 * order, and gives the current time as UTC ISO 8601 text with milliseconds. Empty texts and absent
 * optional parts are written as null, and the row count only once complete is set, so the same
 * function serves the sidecar written at open and the one completed at close. Integer variables
 * and changes go through number().
 */
#include "records/run_record.h"

#include "files/csv_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace Lumidraft::files {

namespace {

// Integer-typed values are held as doubles; the cast truncates toward zero, so 4.0 prints 4 and
// 4.7 would print 4.
void number(std::string& out, double value, bool integer)
{
    if (integer)
        appendInteger(out, static_cast<long long>(value));
    else
        appendJsonNumber(out, value);
}

} // namespace

std::string isoTimeNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // to_time_t keeps whole seconds only; the remainder of the millisecond count by 1000 restores
    // the fraction, e.g. 5123 ms since the epoch gives 123.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
#if defined(_WIN32)
    // The reentrant forms fill the caller's tm instead of a shared static one; the Windows form
    // takes its arguments in the other order.
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[80];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions; a time before the epoch
    // leaves a negative remainder, which prints as 000.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms < 0 ? 0 : ms));
    return text;
}

std::string runRecordJson(const RunRecord& r)
{
    std::string out = "{\n  \"framework\": \"Lumidraft\",\n  \"version\": ";
    appendJsonString(out, r.version);
    out += ",\n  \"data_file\": ";
    appendJsonString(out, r.dataFile);
    out += ",\n  \"started\": ";
    appendJsonString(out, r.started);
    out += ",\n  \"ended\": ";
    // The sidecar written at construction has no end yet, so ended reads null until close fills
    // it.
    if (r.ended.empty())
        out += "null";
    else
        appendJsonString(out, r.ended);
    out += ",\n  \"complete\": ";
    out += r.complete ? "true" : "false";
    // Counted when the file closes: until then (and after a killed run) the CSV's lines tell.
    out += ",\n  \"rows\": ";
    if (r.complete)
        appendInteger(out, static_cast<long long>(r.rows));
    else
        out += "null";
    out += ",\n  \"backend\": ";
    appendJsonString(out, r.backend);
    out += ",\n  \"scripted\": ";
    out += r.scripted ? "true" : "false";
    // Participant and session are optional texts: empty means not given and is written as null.
    const auto textOrNull = [&out](const std::string& text) {
        if (text.empty())
            out += "null";
        else
            appendJsonString(out, text);
    };
    out += ",\n  \"participant\": ";
    textOrNull(r.participant);
    out += ",\n  \"session\": ";
    textOrNull(r.session);
    out += ",\n  \"seed\": ";
    appendInteger(out, static_cast<long long>(r.seed));
    out += ",\n  \"display\": ";
    // Without display information the key is null rather than an object of zeros.
    if (r.display) {
        out += "{\"width\": ";
        appendInteger(out, r.display->width);
        out += ", \"height\": ";
        appendInteger(out, r.display->height);
        out += ", \"bits_per_pixel\": ";
        appendInteger(out, r.display->bitsPerPixel);
        out += ", \"refresh_hz\": ";
        appendJsonNumber(out, r.display->refreshHz);
        out += "}";
    } else {
        out += "null";
    }
    out += ",\n  \"timing\": ";
    if (r.timing) {
        out += "{\"vsync\": ";
        out += r.timing->vsync ? "true" : "false";
        out += ", \"measured_hz\": ";
        // A measured rate of zero or below means none was found, so it is written as null.
        if (r.timing->measuredHz > 0.0)
            appendJsonNumber(out, r.timing->measuredHz);
        else
            out += "null";
        out += ", \"nominal_hz\": ";
        appendJsonNumber(out, r.timing->nominalHz);
        out += ", \"onset_source\": ";
        appendJsonString(out, r.timing->onsetSource);
        out += ", \"verdict\": ";
        appendJsonString(out, r.timing->verdict);
        out += ", \"reason\": ";
        appendJsonString(out, r.timing->reason);
        out += "}";
    } else {
        out += "null";
    }
    out += ",\n  \"gamma\": {\"red\": ";
    appendJsonNumber(out, r.gamma[0]);
    out += ", \"green\": ";
    appendJsonNumber(out, r.gamma[1]);
    out += ", \"blue\": ";
    appendJsonNumber(out, r.gamma[2]);
    out += "},\n  \"variables\": [";
    for (std::size_t i = 0; i < r.variables.size(); ++i) {
        const VariableRecord& v = r.variables[i];
        // A comma goes before every entry but the first, so the array has no trailing comma; each
        // entry starts its own line.
        out += i ? ",\n    {\"label\": " : "\n    {\"label\": ";
        appendJsonString(out, v.label);
        out += ", \"type\": ";
        out += v.integer ? "\"int\"" : "\"double\"";
        out += ", \"start\": ";
        if (v.start)
            number(out, *v.start, v.integer);
        else
            out += "null";
        out += ", \"end\": ";
        number(out, v.end, v.integer);
        out += "}";
    }
    // An empty array closes on the same line as "[]"; a filled one closes on its own indented
    // line.
    out += r.variables.empty() ? "],\n" : "\n  ],\n";
    out += "  \"console_changes\": [";
    for (std::size_t i = 0; i < r.changes.size(); ++i) {
        const ChangeRecord& c = r.changes[i];
        out += i ? ",\n    {\"frame\": " : "\n    {\"frame\": ";
        appendInteger(out, c.frame);
        out += ", \"time_ms\": ";
        appendJsonNumber(out, c.timeMs);
        out += ", \"variable\": ";
        appendJsonString(out, c.variable);
        out += ", \"from\": ";
        number(out, c.from, c.integer);
        out += ", \"to\": ";
        number(out, c.to, c.integer);
        out += "}";
    }
    out += r.changes.empty() ? "],\n" : "\n  ],\n";
    out += "  \"sounds\": {\"started\": ";
    appendInteger(out, static_cast<long long>(r.sounds.started));
    out += ", \"late\": ";
    appendInteger(out, static_cast<long long>(r.sounds.late));
    out += ", \"not_played\": ";
    appendInteger(out, static_cast<long long>(r.sounds.notPlayed));
    out += "}\n}\n";
    return out;
}

} // namespace Lumidraft::files
