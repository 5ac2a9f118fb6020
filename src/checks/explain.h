// Why a response fails: every test of a prompt answered by the reference, each answer of the
// response compared with it field by field, and where the failures lie. No module is loaded.
#pragma once

// --explain PROMPT.json RESPONSE.json [--show-expected]: a line per field that differs ("vsId V
// tgId G tcId T: KeyBlock right for its first 64 of 128 bytes", with the expected and provided
// values beside it when asked), a line per set ("NAME: N tests, P passed, F failed"), the
// finder's lines of each failing set, then "P passed, F failed". Returns 0 when every answer is
// the reference's, 1 when one differs or is missing or a file is refused.
// With `validation` (the server's verdict on that response), a line for each test where the server
// and the reference disagree, then "server and reference agree on N of M tests"; 0 then needs
// their agreement too. With `verdict`, also writes the reference's verdict on the response to
// that file, in validation.json's form (NIST's reasons; the expected and provided values with
// `show_expected`), whole, never over a file the run reads.
struct explain_files {
    const char* prompt;
    const char* response;
    const char* validation = nullptr;
    bool show_expected = false;
    const char* verdict = nullptr;
};
int run_explain(const explain_files& files);
