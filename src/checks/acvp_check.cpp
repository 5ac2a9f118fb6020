/*
 * Judges the answers of a request's vector sets against a file of expected results, test by test,
 * and gives the outcome as lines on a stream, pass and fail counts, and a verdict for each set.
 * There are two ways in: one works on paths, writes the response and verdict files and returns an
 * exit code, the other fills a result for its caller and writes no file. Both read the request
 * first, then the expected results, whose reading needs the output names of the request's sets,
 * then answer the sets and compare. The comparison pairs the two sides once, collects verdicts in
 * a book as it walks our tests, and sorts them into the order of the expected results at the end.
 */
#include "checks/acvp_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <new>
#include <numeric>
#include <optional>

#include "acvp/vector_set_kind.h"
#include "acvpjson/json_file.h"
#include "finder/failure_finder.h"
#include "finder/finder_views.h"
#include "output/response_file.h"
#include "reading/prompt_kind.h"

namespace {

// Serves both as the reason in the verdict and as the printed line, so the two agree word for
// word.
constexpr char indicated_not_approved[] =
    "indicated not approved (the module's approved-service indicator says 0)";

// Prints and counts nothing, so a caller can add a second line for a test that has already been
// counted as failed.
void report(std::FILE* out, std::int64_t vs_id, std::int64_t tg_id, std::int64_t tc_id,
            const std::string& what) {
    std::fprintf(out, "%s: %s\n", test_name(vs_id, tg_id, tc_id).c_str(), what.c_str());
}

// The verdicts of a comparison, each test at its place in the expected results: one they lack
// takes the place of the test before it.
struct verdict_book {
    std::vector<set_verdict> sets;
    // Runs beside sets: places[s][i] is the place of sets[s].tests[i]. The two must grow together,
    // or the sort in listed() would read the wrong places.
    std::vector<std::vector<std::size_t>> places;
    std::map<std::int64_t, std::size_t> set_of; // vsId: its place in sets

    // The reference returned points into a vector that the next add may reallocate, so it must be
    // used up before then.
    test_verdict& add(std::int64_t vs_id, std::int64_t tg_id, std::int64_t tc_id,
                      std::size_t place) {
        // The size of sets is the index a new set is about to get. For a vsId already known
        // emplace changes nothing and gives back the old index.
        const auto [it, added] = set_of.emplace(vs_id, sets.size());
        if (added) {
            sets.push_back({vs_id, {}});
            places.emplace_back();
        }
        places[it->second].push_back(place);
        test_verdict& v = sets[it->second].tests.emplace_back();
        v.tg_id = tg_id;
        v.tc_id = tc_id;
        return v;
    }
    // Makes the set's entry even when it has no test yet, so that the set still shows in the
    // verdicts.
    set_verdict& of(std::int64_t vs_id) {
        const auto [it, added] = set_of.emplace(vs_id, sets.size());
        if (added) {
            sets.push_back({vs_id, {}});
            places.emplace_back();
        }
        return sets[it->second];
    }
    // The tests of each set in the order of their places.
    std::vector<set_verdict> listed() && {
        // Indices are sorted, not the tests, because the places lie in a vector of their own. The
        // sort must be stable: a test of ours without an expected one shares the place of the test
        // before it and has to stay behind it. Tests added with places 4, 4, 2 give the order 2,
        // 0, 1.
        for (std::size_t s = 0; s < sets.size(); ++s) {
            std::vector<std::size_t> order(sets[s].tests.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return places[s][a] < places[s][b];
            });
            std::vector<test_verdict> tests;
            tests.reserve(order.size());
            for (const std::size_t i : order) {
                tests.push_back(std::move(sets[s].tests[i]));
            }
            sets[s].tests = std::move(tests);
        }
        // The sets are moved out and their places were not reordered with them, so the book is
        // spent after this call.
        return std::move(sets);
    }
};

} // namespace

// The sets must have been answered before this. Each test of ours ends as one pass or one failure,
// however many of its fields are at fault; only a test set apart under `module_check` is neither.
// Expected tests that we lack are added to the failures. `verdicts` may be null.
pass_count compare_with_expected(const std::vector<acvp_vector_set>& sets,
                                 const test_answers& theirs, const std::string& place,
                                 std::FILE* out, std::vector<set_verdict>* verdicts,
                                 bool module_check) {
    const answer_pairing pairing = pair_answers(sets, theirs.tests);
    verdict_book book;
    pass_count count;
    const auto fail = [&](std::int64_t vs_id, std::int64_t tg_id, std::int64_t tc_id,
                          const std::string& what) {
        report(out, vs_id, tg_id, tc_id, what);
        ++count.failed;
    };
    // The expected tests of each set that no test of ours is, said with the set.
    std::map<std::int64_t, std::vector<std::size_t>> unasked;
    // Only indices into the expected tests are kept, grouped by vsId, so that each group can be
    // reported right after the set it belongs to.
    for (const std::size_t i : pairing.unasked) {
        unasked[theirs.tests[i].vs_id].push_back(i);
    }
    const auto put_unasked = [&](std::int64_t vs_id, finder_set* finder) {
        const auto it = unasked.find(vs_id);
        if (it == unasked.end()) {
            return;
        }
        for (const std::size_t i : it->second) {
            const test_answer& t = theirs.tests[i];
            // The place is the test's own index in the expected results, so the final sort moves
            // it among our tests although it is added after them.
            fail_test(book.add(t.vs_id, t.tg_id, t.tc_id, i), "not present in the answers",
                      "missing");
            fail(t.vs_id, t.tg_id, t.tc_id, "missing");
            if (finder != nullptr) {
                add_unplaced(*finder, test_outcome::missing);
            }
        }
        // Erasing the entry keeps these tests from being reported twice, and it is what lets the
        // last loop over `unasked` come to an end.
        unasked.erase(it);
    };
    // The pairing is indexed by this running number across sets and groups: with two groups of 3
    // tests, the second group begins at 3. It is advanced in the inner loop's header, so a
    // `continue` moves it too.
    std::size_t k = 0; // the test's place among all of ours
    for (const acvp_vector_set& set : sets) {
        // Done before any test, so that the verdicts keep the order of our sets and include one
        // whose tests are all set apart.
        book.of(set.vs_id);
        finder_set finder = finder_set_of(set);
        const std::span<const char* const> names = set.kind->outputs;
        std::size_t last_place = 0;
        for (std::size_t g = 0; g < set.groups.size(); ++g) {
            const acvp_group& group = set.groups[g];
            for (std::size_t j = 0; j < group.tests.size(); ++j, ++k) {
                const std::int64_t tc_id = group.tests[j].tc_id;
                const std::size_t a = pairing.answer_of[k];
                const bool misplaced = pairing.misplaced[k];
                // A test of ours that the expected results lack is the files' fault, whoever
                // answers it.
                if (a != answer_pairing::none && !misplaced && group.outside) {
                    // Without `module_check` the test goes on to be compared, and so counts here
                    // and again as passed or failed.
                    ++count.outside;
                    if (module_check) {
                        // Listed with whether it was refused, then skipped: it gets no verdict, no
                        // line and no entry in the finder.
                        book.of(set.vs_id).outside.push_back(
                            {group.tg_id, tc_id, group.refused[j]});
                        continue;
                    }
                }
                // Answers at 5, none, 7 give the places 5, 5, 7. A set whose first tests have no
                // answer starts at 0, which puts them at its front.
                last_place = a != answer_pairing::none ? a : last_place;
                test_verdict& v = book.add(set.vs_id, group.tg_id, tc_id, last_place);
                // Fields keep their initial state for a test that is not compared, yet are still
                // handed to the finder. The span covers just the outputs of this kind, whose
                // number must not exceed `finder_max_fields`.
                std::array<field_result, finder_max_fields> fields{};
                const std::span<field_result> mine(fields.data(), names.size());
                test_outcome what = test_outcome::passed;
                if (a == answer_pairing::none) {
                    fail_test(v, "not in the expected results");
                    fail(set.vs_id, group.tg_id, tc_id, "not in the expected results");
                    what = test_outcome::no_expected;
                } else if (misplaced) {
                    // The case without an answer was taken above, so `a` is a real index here.
                    const std::string where =
                        "misplaced: the expected results hold it under tgId " +
                        std::to_string(theirs.tests[a].tg_id);
                    fail_test(v, where);
                    fail(set.vs_id, group.tg_id, tc_id, where);
                    what = test_outcome::misplaced;
                } else if (group.refused[j]) {
                    // A refusal is settled before the answer's bytes are looked at, so they are
                    // neither compared nor shown.
                    const std::string fault =
                        "refused (" + refusal_of(answering(*set.kind).derivation) + ")";
                    fail_test(v, fault);
                    fail(set.vs_id, group.tg_id, tc_id, fault);
                    what = test_outcome::refused;
                } else {
                    const test_answer& expected = theirs.tests[a];
                    // A test's outputs lie back to back, and the pointer steps over each by its
                    // length: with lengths 16 and 12, the second field starts at byte 16. `ours`
                    // only points into the group's memory and copies nothing.
                    const unsigned char* answer = group.answer(j);
                    std::vector<byte_span> ours(names.size());
                    for (std::size_t i = 0; i < names.size(); ++i) {
                        ours[i] = {answer, group.output_lens[i]};
                        answer += group.output_lens[i];
                        mine[i] =
                            compare_to_given(theirs.given, theirs.value(expected, i), ours[i]);
                    }
                    // Every field is judged for the verdict, while the printed line below names
                    // just one. In the pair the expected text comes first and ours second.
                    judge_fields(v, names, mine, "the expected results", [&](std::size_t i) {
                        return std::pair{theirs.given.upper_text(theirs.value(expected, i)),
                                         hex_of(ours[i].data, ours[i].len)};
                    });
                    // The line names the first fault: a field they lack, else one that differs.
                    const auto first = [&](field_state s) {
                        return std::find_if(mine.begin(), mine.end(),
                                            [&](const field_result& f) { return f.state == s; });
                    };
                    // A missing field wins even over an earlier one that differs: with field 0
                    // wrong and field 1 missing, the line names field 1. The iterator's distance
                    // from the start gives the name, as `mine` and `names` share one order.
                    if (const auto m = first(field_state::missing); m != mine.end()) {
                        fail(set.vs_id, group.tg_id, tc_id,
                             std::string(names[static_cast<std::size_t>(m - mine.begin())]) +
                                 " missing in the expected results");
                        what = test_outcome::wrong;
                    } else if (const auto w = first(field_state::wrong); w != mine.end()) {
                        fail(set.vs_id, group.tg_id, tc_id,
                             std::string(names[static_cast<std::size_t>(w - mine.begin())]) +
                                 " differs");
                        what = test_outcome::wrong;
                    } else {
                        ++count.passed;
                    }
                    // Marked not approved by the module, the test fails, as a refusal does.
                    if (group.unapproved[j]) {
                        // A test that already failed gets this second reason and line but is not
                        // counted again. One that had passed moves over: 5 passed and 0 failed
                        // become 4 and 1.
                        fail_test(v, indicated_not_approved);
                        report(out, set.vs_id, group.tg_id, tc_id, indicated_not_approved);
                        if (what == test_outcome::passed) {
                            --count.passed;
                            ++count.failed;
                            what = test_outcome::not_approved;
                        }
                    }
                }
                add_test(finder, set, g, j, what, mine);
            }
        }
        // Must come before the failure lines are made, since it adds the missing tests to the
        // finder they are drawn from.
        put_unasked(set.vs_id, &finder);
        // Where the set's failures lie, after its tests' lines.
        for (const std::string& line :
             failure_lines(set_label(set, place, sets.size() > 1), finder)) {
            std::fprintf(out, "%s\n", line.c_str());
        }
    }
    // The sets of theirs that are none of ours.
    while (!unasked.empty()) {
        // Each call erases the first entry, so the next one comes to the front. The vsId is passed
        // by value and outlives that entry. There is no set of ours to hold a finder, hence the
        // null.
        put_unasked(unasked.begin()->first, nullptr);
    }
    if (verdicts != nullptr) {
        *verdicts = std::move(book).listed();
    }
    return count;
}

namespace {

// The expected results, read whole before anything is written; their document is let go once
// their answers are taken.
bool read_expected(const named_text& source, const std::vector<acvp_vector_set>& sets,
                   test_answers& answers) {
    json_document json;
    if (!read_json_file(source, json)) {
        return false;
    }
    // Tells the reader which output fields to take for each vsId, which is why the request has to
    // be read before the expected results. If a vsId is repeated, the first set's names stay.
    output_names outputs;
    for (const acvp_vector_set& set : sets) {
        outputs.emplace(set.vs_id, set.kind->outputs);
    }
    try {
        answers = read_test_answers(json.dom, outputs);
        return true;
    } catch (const acvp_error& e) {
        // Text that is good JSON can still fail here, when its content is not what the reader
        // takes; the message then has the same form as for a syntax fault.
        report_json_error(source.name, e);
        return false;
    }
}

// The verdict goes to a file of its own: never the request, the expected results or the response.
bool verdict_has_a_place(const char* path, const char* req_path, const char* rsp_path,
                         const char* expected_path) {
    const bool dash = std::strcmp(path, "-") == 0;
    // A response on standard output meets a verdict there or in standard output's file; one in a
    // file meets a verdict of its name, or of its file through a link.
    const bool meets_response =
        std::strcmp(rsp_path, "-") == 0
            ? dash || names_open_file(path, STDOUT_FILENO)
            : std::strcmp(path, rsp_path) == 0 || writes_into(path, rsp_path);
    // The first match names the clash, so a path that is both the request and the response is
    // reported as the request.
    const char* clash = writes_into(path, req_path)        ? "request"
                        : writes_into(path, expected_path) ? "expected results"
                        : meets_response                   ? "response"
                                                           : nullptr;
    if (clash != nullptr) {
        std::fprintf(stderr, "Verdict and %s are the same file: %s\n", clash, path);
        return false;
    }
    return true;
}

} // namespace

// Returns 0 only when everything was read and written and no test failed; a failed test, a file
// fault and a lack of memory all give 1.
int run_acvp_expected(const fips_run& run, const char* req_path, const char* rsp_path,
                      const char* expected_path, const verdict_choice& verdict) {
    try {
        // Checked before anything is read or written, so a clash ends the run with every file as
        // it was.
        if (verdict.path != nullptr &&
            !verdict_has_a_place(verdict.path, req_path, rsp_path, expected_path)) {
            return 1;
        }
        answered_request a;
        test_answers theirs;
        bool on_stdout = false;
        // The order matters, as the first failure stops the chain: the expected results need the
        // sets just read, and the response is written last, so unreadable expected results leave
        // none behind.
        if (!read_request({req_path}, a) || !read_expected({expected_path}, a.sets, theirs) ||
            !answer_sets(run, req_path, a, false) ||
            !write_response(req_path, rsp_path, expected_path, a, held_answers(), on_stdout)) {
            return 1;
        }
        const outside_count outside = count_outside(run, a.sets);
        print_answered_outside(stderr, rsp_path, outside.tests, outside.outside, "test");
        // The response, or the verdict, stays one JSON text on standard output.
        const bool verdict_on_stdout =
            verdict.path != nullptr && std::strcmp(verdict.path, "-") == 0;
        // The lines of the comparison and the counts move to standard error as soon as either JSON
        // text takes standard output.
        std::FILE* out = on_stdout || verdict_on_stdout ? stderr : stdout;
        std::vector<set_verdict> verdicts;
        const pass_count count =
            compare_with_expected(a.sets, theirs, printable(req_path), out, &verdicts);
        print_pass_count(out, count);
        print_outside_count(out, count);
        if (verdict.path != nullptr) {
            // A file of one vector set gets one verdict object, as the server writes it.
            const std::string text =
                verdict_text(verdicts, a.sets.size() == 1, verdict.show_expected);
            const auto put = [&](std::FILE* s) { std::fwrite(text.data(), 1, text.size(), s); };
            // A verdict that cannot be written fails the run even when all tests passed.
            if (!write_whole(verdict.path, put)) {
                return 1;
            }
        }
        return count.failed == 0 ? 0 : 1;
    } catch (const std::bad_alloc&) {
        report_no_memory(req_path);
        return 1;
    }
}

namespace {

// Every test of the expected results fails when the request cannot be answered; one failure
// when they cannot be read either.
pass_count all_expected_fail(const named_text& source) {
    json_document expected;
    if (!read_json_file(source, expected)) {
        return {0, 1};
    }
    try {
        // Only the number of tests is wanted, so no output names are given: 30 expected tests give
        // 0 passed and 30 failed.
        return {0, static_cast<int>(read_test_answers(expected.dom, {}).tests.size())};
    } catch (const acvp_error& e) {
        report_json_error(source.name, e);
        return {0, 1};
    }
}

// Kinds are listed in the order of the sets and not merged, so two sets of one kind name it twice.
std::string kinds_of(const std::vector<acvp_vector_set>& sets) {
    std::string kinds;
    for (const acvp_vector_set& set : sets) {
        kinds += kinds.empty() ? "" : ", ";
        kinds += kind_text(*set.kind);
    }
    return kinds;
}

} // namespace

// `checked` is set only at the very end, so a caller can tell a finished comparison from an early
// return, whose count stands for a file that could not be read or for a lack of memory.
acvp_check check_acvp(const fips_run& run, const named_text& req, const named_text& expected,
                      const std::string& place, std::FILE* out) {
    acvp_check check;
    try {
        answered_request a;
        test_answers theirs;
        if (!read_request(req, a)) {
            check.count = all_expected_fail(expected);
            return check;
        }
        check.kinds = kinds_of(a.sets);
        if (!read_expected(expected, a.sets, theirs)) {
            // The number of expected tests is not known here, so the whole file counts as one
            // failure.
            check.count = {0, 1};
            return check;
        }
        answer_sets(run, req.name, a, true);
        for (const acvp_vector_set& set : a.sets) {
            for (const acvp_group& group : set.groups) {
                // Counts the module's marks themselves, so a test that also differs is included;
                // groups outside are left out.
                check.not_approved +=
                    group.outside ? 0
                                  : static_cast<int>(std::count(group.unapproved.begin(),
                                                                group.unapproved.end(), true));
            }
            for (const refusal_cause& c : set.refusals) {
                // Causes are merged across sets when both label and `outside` agree: 3 tests in
                // one set and 2 in the next become one cause of 5. The same label inside and
                // outside stays two causes.
                const auto same = std::find_if(
                    check.refusals.begin(), check.refusals.end(), [&](const refusal_cause& r) {
                        return r.label == c.label && r.outside == c.outside;
                    });
                if (same == check.refusals.end()) {
                    check.refusals.push_back(c);
                } else {
                    same->tests += c.tests;
                }
            }
        }
        // The last argument sets apart the tests that the expected results lack, so that they do
        // not count against the module.
        check.count = compare_with_expected(a.sets, theirs, place, out, &check.verdicts, true);
        check.one_set = a.sets.size() == 1;
        check.checked = true;
        return check;
    } catch (const std::bad_alloc&) {
        report_no_memory(req.name);
        // Replaces any count so far; what was already filled in, such as the kinds, stays.
        check.count = {0, 1};
        return check;
    }
}
