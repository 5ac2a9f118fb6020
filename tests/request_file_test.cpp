// The request format, the response file and the processor's messages, run through the tool.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "reference_prf.h"
#include "tool_runner.h"

namespace {

using namespace std::string_literals;

// 96 hex digits are 48 bytes, or 384 bits, the length tls10_group announces. Changing one without
// the other turns the good cases into length failures.
const std::string pms48(96, '5');
// Four different randoms, so that a seed taken from the wrong line shows.
const case_values simple = {pms48, std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c'),
                            std::string(64, 'd')};
// 384 bits are 48 bytes of secret and 832 bits are 104 bytes of key block, which is why the
// expected responses for this group are built with 104.
const std::string tls10_group = "[TLS 1.0/1.1]\n[pre-master secret length = 384]\n"
                                "[key block length = 832]\n";

// The trace the tool prints for each canonical line, at the step it is read in.
std::string trace(int step, const std::string& line) {
    // Adds no line end of its own, so the caller passes the line with its "\n". A blank line comes
    // out as "step=0 ibuf=" followed by that line end.
    return "step=" + std::to_string(step) + " ibuf=" + line;
}

// Covers steps 2 to 6 of a good case, one step per value line. The COUNT line before it (also step
// 2) and the blank line after it (step 7) are left to the caller, so that a file ending right
// after client_random can use the same text.
std::string values_trace(const case_values& v) {
    return trace(2, "pre_master_secret = " + v.pre_master_secret + "\n") +
           trace(3, "serverHello_random = " + v.server_hello_random + "\n") +
           trace(4, "clientHello_random = " + v.client_hello_random + "\n") +
           trace(5, "server_random = " + v.server_random + "\n") +
           trace(6, "client_random = " + v.client_random + "\n");
}

// All three headers are read at step 1, and each is followed by the value the tool took from it.
// Once the version and both lengths are known, the next line is read at step 2.
const std::string tls10_trace =
    trace(1, "[TLS 1.0/1.1]\n") + "TLS 1.0/1.1\n" + trace(1, "[pre-master secret length = 384]\n") +
    "premaster length 384\n" + trace(1, "[key block length = 832]\n") + "key block length 832\n";

// One row of the table: a request and all that a run on it must leave behind. FormatTable appends
// the driver's failure line itself when fails is set, so out must not hold it.
struct format_case {
    const char* name;
    std::string request;
    std::string out;      // standard output without the driver's failure line
    std::string response; // the response file's bytes
    bool fails;
};

// A TLS 1.0/1.1 case that fails at its last line. The lines after the pre-master secret are
// given with the step each is read in; every line is written to the response before it is
// examined, and traced.
format_case failing_case(const char* name, const std::vector<std::pair<int, std::string>>& lines,
                         const std::string& message) {
    // The leading blank line ends the preamble, so that the headers are read at step 1. Without it
    // the first header would be refused as a preamble item.
    std::string request = "\n" + tls10_group + "COUNT = 0\npre_master_secret = " + pms48 + "\n";
    // COUNT and pre_master_secret are both traced at step 2: COUNT does not move the step on, and
    // the first random is therefore read at step 3.
    std::string out = trace(0, "\n") + tls10_trace + trace(2, "COUNT = 0\n") +
                      trace(2, "pre_master_secret = " + pms48 + "\n");
    // Lines come without their line end, which is added here to the request and the trace alike.
    // The step is given by the caller rather than counted, so a wrong step in the tool shows as a
    // difference in the trace.
    for (const auto& [step, line] : lines) {
        request += line + "\n";
        out += trace(step, line + "\n");
    }
    // The request serves a second time as the expected response. That holds only for lines already
    // in canonical form, "name = value" with LF: a line written as "name=value" would come back
    // with blanks around the sign and needs a row of its own.
    return {name, request, out + message, request, true};
}

// Rows build on shared pieces: the group's headers, one good case and their traces. A row written
// out in full is one where the response differs from the request, or where the failure does not
// fit failing_case.
std::vector<format_case> format_cases() {
    // 104 is the key block in bytes, 832 / 8. MD5 with SHA-1 is the hash pair of the TLS 1.0/1.1
    // function that tls10_group selects.
    const std::string ok_case = case_response(test_prf::md5_sha1, simple, 104);
    // The blank line read at step 7 closes the case. What follows is read at step 1 again, as the
    // row with two blank lines shows: its second blank line is traced with step 1 and refused.
    const std::string ok_trace = trace(2, "COUNT = 0\n") + values_trace(simple) + trace(7, "\n");
    // Literals holding a NUL need the s suffix, since a plain literal would end at the NUL. Some
    // messages quote the line with its own line end and so finish in two; where a NUL cuts the
    // quotation short, one is left. Lengths sit at the edges of 32 bits: 4294967304 is 2^32 + 8
    // and would wrap to a valid 8, and -2147483648 is a multiple of 8, so it passes the byte-size
    // check and fails as negative, while -4 is caught by the byte-size check first.
    return {
        {"empty request", "", "", "", false},
        {"header first", "[TLS 1.0/1.1]\r\n",
         trace(0, "[TLS 1.0/1.1]\n") + "Invalid preamble item: [TLS 1.0/1.1]\n\n", "", true},
        {"blank first, indented comment, CR LF", "\r\n", trace(0, "\n"), "\n", false},
        {"indented comment", "   # c=d \r\n\r\n", trace(0, "# c = d\n") + trace(0, "\n"),
         "# c = d\n\n", false},
        {"a whole case", "#\n\n" + tls10_group + case_request(simple),
         trace(0, "#\n") + trace(0, "\n") + tls10_trace + ok_trace, "#\n\n" + tls10_group + ok_case,
         false},
        {"file ends right after client_random",
         "\n" + tls10_group + open_case(case_request(simple)),
         trace(0, "\n") + tls10_trace + trace(2, "COUNT = 0\n") + values_trace(simple),
         "\n" + tls10_group + open_case(ok_case), false},
        {"file ends after a COUNT", "\n" + tls10_group + "COUNT = 0\n",
         trace(0, "\n") + tls10_trace + trace(2, "COUNT = 0\n"), "\n" + tls10_group + "COUNT = 0\n",
         false},
        // Cut off inside a case: the first line missing is named, as a line of another name
        // there would be.
        {"file ends after pre_master_secret, without a line end",
         "\n" + tls10_group + "COUNT = 0\npre_master_secret = " + pms48,
         trace(0, "\n") + tls10_trace + trace(2, "COUNT = 0\n") +
             trace(2, "pre_master_secret = " + pms48 + "\n") + "Missing serverHello_random\n",
         "\n" + tls10_group + "COUNT = 0\npre_master_secret = " + pms48 + "\n", true},
        failing_case("file ends after serverHello_random", {{3, "serverHello_random = 01"}},
                     "Missing clientHello_random\n"),
        failing_case("file ends after clientHello_random",
                     {{3, "serverHello_random = 01"}, {4, "clientHello_random = 02"}},
                     "Missing server_random\n"),
        failing_case("file ends after server_random",
                     {{3, "serverHello_random = 01"},
                      {4, "clientHello_random = 02"},
                      {5, "server_random = 03"}},
                     "Missing client_random\n"),
        // A NUL is a character of its line, which no check accepts.
        {"a line that begins with a NUL is no blank line", "\0\n"s,
         trace(0, "\0\n"s) + "Invalid preamble item: \n", "", true},
        {"a comment holding a NUL", "# a\0b\n"s,
         trace(0, "# a\0b\n"s) + "Invalid preamble item: # a\n", "", true},
        {"a header holding a NUL, CR LF", "\n[TLS 1.0/1.1]\0x\r\n"s,
         trace(0, "\n") + trace(1, "[TLS 1.0/1.1]\0x\n"s) + "Invalid keyword: [TLS 1.0/1.1]\n",
         "\n[TLS 1.0/1.1]\0x\n"s, true},
        {"a secret followed by a NUL and more, no line end",
         "\n" + tls10_group + "COUNT = 0\npre_master_secret = " + pms48 + "\0GARBAGE"s,
         trace(0, "\n") + tls10_trace + trace(2, "COUNT = 0\n") +
             trace(2, "pre_master_secret = " + pms48 + "\0GARBAGE\n"s) +
             "Invalid premastersecret\n",
         "\n" + tls10_group + "COUNT = 0\npre_master_secret = " + pms48 + "\0GARBAGE\n"s, true},
        failing_case("a random ended by a NUL", {{3, "serverHello_random = 00\0"s}},
                     "Invalid serverHello_random -1 vs 2048\n"),
        {"small-letter TLS 1.0 header, later text ignored", "\n[tls 1.0/1.1]xyz\n",
         trace(0, "\n") + trace(1, "[tls 1.0/1.1]xyz\n") + "TLS 1.0/1.1\n", "\n[tls 1.0/1.1]xyz\n",
         false},
        {"small-letter TLS 1.2 header", "\n[tls 1.2, sha-256]\n",
         trace(0, "\n") + trace(1, "[tls 1.2, sha-256]\n") +
             "Invalid keyword: [tls 1.2, sha-256]\n\n",
         "\n[tls 1.2, sha-256]\n", true},
        {"header patterns: blanks match any white space, signed numbers",
         "\n[TLS1.2,SHA- 384]\n[pre-master secret length=+384 bits\n"
         "[key block\tlength=0104]\n",
         trace(0, "\n") + trace(1, "[TLS1.2,SHA- 384]\n") + "TLS 1.2 shabits 384\n" +
             trace(1, "[pre-master secret length = +384 bits\n") + "premaster length 384\n" +
             trace(1, "[key block\tlength = 0104]\n") + "key block length 104\n",
         "\n[TLS1.2,SHA- 384]\n[pre-master secret length = +384 bits\n"
         "[key block\tlength = 0104]\n",
         false},
        {"pre-master length not byte sized", "\n[TLS 1.0/1.1]\n[pre-master secret length = 380]\n",
         trace(0, "\n") + trace(1, "[TLS 1.0/1.1]\n") + "TLS 1.0/1.1\n" +
             trace(1, "[pre-master secret length = 380]\n") +
             "premaster length 380\npremaster length not byte sized?? 380\n",
         "\n[TLS 1.0/1.1]\n[pre-master secret length = 380]\n", true},
        {"key block length not byte sized", "\n[key block length = -4]\n",
         trace(0, "\n") + trace(1, "[key block length = -4]\n") +
             "key block length -4\nkeyblock length not byte sized?? -4\n",
         "\n[key block length = -4]\n", true},
        {"negative pre-master length", "\n[pre-master secret length = -8]\n",
         trace(0, "\n") + trace(1, "[pre-master secret length = -8]\n") +
             "premaster length -8\nInvalid premaster length -8\n",
         "\n[pre-master secret length = -8]\n", true},
        {"negative key block length", "\n[key block length = -2147483648]\n",
         trace(0, "\n") + trace(1, "[key block length = -2147483648]\n") +
             "key block length -2147483648\nInvalid key block length -2147483648\n",
         "\n[key block length = -2147483648]\n", true},
        {"length beyond 32 bits", "\n[key block length = 4294967304]\n",
         trace(0, "\n") + trace(1, "[key block length = 4294967304]\n") +
             "Number out of range: [key block length = 4294967304]\n",
         "\n[key block length = 4294967304]\n", true},
        {"SHA number beyond 32 bits", "\n[TLS 1.2, SHA-2147483648]\n",
         trace(0, "\n") + trace(1, "[TLS 1.2, SHA-2147483648]\n") +
             "Number out of range: [TLS 1.2, SHA-2147483648]\n",
         "\n[TLS 1.2, SHA-2147483648]\n", true},
        {"unknown header", "\n[TLS 1.3]\n",
         trace(0, "\n") + trace(1, "[TLS 1.3]\n") + "Invalid keyword: [TLS 1.3]\n\n",
         "\n[TLS 1.3]\n", true},
        {"zero lengths keep the group from starting",
         "\n[TLS 1.0/1.1]\n[pre-master secret length = 0]\n[key block length = 0]\n\n",
         trace(0, "\n") + trace(1, "[TLS 1.0/1.1]\n") + "TLS 1.0/1.1\n" +
             trace(1, "[pre-master secret length = 0]\n") + "premaster length 0\n" +
             trace(1, "[key block length = 0]\n") + "key block length 0\n" + trace(1, "\n") +
             "Missing new section or COUNT =  keyword\n",
         "\n[TLS 1.0/1.1]\n[pre-master secret length = 0]\n[key block length = 0]\n", true},
        {"version header after both lengths",
         "\n[pre-master secret length = 384]\n[key block length = 832]\n[TLS 1.0/1.1]\n",
         trace(0, "\n") + trace(1, "[pre-master secret length = 384]\n") +
             "premaster length 384\n" + trace(1, "[key block length = 832]\n") +
             "key block length 832\n" + trace(2, "[TLS 1.0/1.1]\n") + "Missing pre_master_secret\n",
         "\n[pre-master secret length = 384]\n[key block length = 832]\n[TLS 1.0/1.1]\n", true},
        {"COUNT right after a version header needs an empty secret",
         "\n[TLS 1.0/1.1]\ncount=1\n\nCOUNT = 2\npre_master_secret = 00\n",
         trace(0, "\n") + trace(1, "[TLS 1.0/1.1]\n") + "TLS 1.0/1.1\n" + trace(1, "count = 1\n") +
             trace(2, "\n") + trace(2, "COUNT = 2\n") + trace(2, "pre_master_secret = 00\n") +
             "Invalid len 1 vs premasterlenght 0\n",
         "\n[TLS 1.0/1.1]\ncount = 1\n\nCOUNT = 2\npre_master_secret = 00\n", true},
        {"pre-master secret one byte long",
         "\n" + tls10_group + "COUNT = 0\nPre_Master_Secret=" + pms48 + "ab\n",
         trace(0, "\n") + tls10_trace + trace(2, "COUNT = 0\n") +
             trace(2, "Pre_Master_Secret = " + pms48 + "ab\n") +
             "Invalid len 49 vs premasterlenght 48\n",
         "\n" + tls10_group + "COUNT = 0\nPre_Master_Secret = " + pms48 + "ab\n", true},
        {"pre-master secret not hex", "\n" + tls10_group + "COUNT = 0\npre_master_secret = 0x\n",
         trace(0, "\n") + tls10_trace + trace(2, "COUNT = 0\n") +
             trace(2, "pre_master_secret = 0x\n") + "Invalid premastersecret\n",
         "\n" + tls10_group + "COUNT = 0\npre_master_secret = 0x\n", true},
        failing_case("random not hex",
                     {{3, "serverHello_random = "},
                      {4, "clientHello_random = 1"},
                      {5, "server_random = 1g"}},
                     "Invalid server_random -1 vs 2048\n"),
        failing_case("value out of order", {{3, "clientHello_random = 00"}},
                     "Missing serverHello_random\n"),
        failing_case("serverHello_random not hex", {{3, "serverHello_random = 0g"}},
                     "Invalid serverHello_random -1 vs 2048\n"),
        failing_case("clientHello_random not hex",
                     {{3, "serverHello_random = "}, {4, "clientHello_random = zz"}},
                     "Invalid clientHello_random -1 vs 2048\n"),
        failing_case("client_random not hex, no results",
                     {{3, "serverHello_random = "},
                      {4, "clientHello_random = "},
                      {5, "server_random = "},
                      {6, "client_random = 0-"}},
                     "Invalid client_random -1 vs 2048\n"),
        failing_case("clientHello_random missing",
                     {{3, "serverHello_random = "}, {4, "server_random = 00"}},
                     "Missing clientHello_random\n"),
        failing_case("server_random missing",
                     {{3, "serverHello_random = "}, {4, "clientHello_random = "}, {5, ""}},
                     "Missing server_random\n"),
        failing_case("client_random missing",
                     {{3, "serverHello_random = "},
                      {4, "clientHello_random = "},
                      {5, "server_random = "},
                      {6, "COUNT = 1"}},
                     "Missing client_random\n"),
        {"two blank lines after a case", "\n" + tls10_group + case_request(simple) + "\n",
         trace(0, "\n") + tls10_trace + ok_trace + trace(1, "\n") +
             "Missing new section or COUNT =  keyword\n",
         "\n" + tls10_group + ok_case, true},
    };
}

// Runs each row through the tool and compares exit status, standard output and response bytes, so
// a message moved before or after its trace line is noticed too.
TEST(RequestFile, FormatTable) {
    for (const format_case& c : format_cases()) {
        SCOPED_TRACE(c.name);
        // A fresh directory per row keeps a response left by one row from satisfying the next.
        const scratch_dir dir;
        dir.write("r.req", c.request);
        const tool_run r = run_tool(dir.path(), {"-f", "r.req", "r.rsp"});
        EXPECT_EQ(r.status, c.fails ? 1 : 0);
        // The closing line names the request as it was given on the command line, here the bare
        // r.req.
        EXPECT_EQ(r.out, c.out + (c.fails ? ">>> Processing failed for: r.req <<<\n" : ""));
        EXPECT_EQ(dir.read("r.rsp"), c.response);
    }
}

// A case whose sixth line is followed by something other than a blank line has already been
// derived. Its results therefore stand in the response, and the line found in place of the blank
// one comes after them.
TEST(RequestFile, MissingTerminatorIsWrittenAfterItsMessage) {
    const scratch_dir dir;
    // open_case leaves off the blank line that ends the case, so COUNT = 1 arrives at step 7,
    // where that blank line is due.
    dir.write("r.req", "\n" + tls10_group + open_case(case_request(simple)) + "COUNT = 1\n");
    const tool_run r = run_tool(dir.path(), {"-f", "r.req", "r.rsp"});
    const std::string tail =
        trace(7, "COUNT = 1\n") + "Missing terminator\n" + ">>> Processing failed for: r.req <<<\n";
    // Comparing the end is enough here, because the trace of the headers and values before it is
    // checked in full by the format table.
    EXPECT_TRUE(r.out.ends_with(tail)) << r.out;
    EXPECT_EQ(dir.read("r.rsp"), "\n" + tls10_group +
                                     open_case(case_response(test_prf::md5_sha1, simple, 104)) +
                                     "COUNT = 1\n");
}

// The second group changes the key block length and gives neither a version nor a pre-master
// length. Its case must still be derived with the first group's hash and accept the same 48-byte
// secret.
TEST(RequestFile, LaterGroupOfOneLengthHeaderKeepsTheRest) {
    const scratch_dir dir;
    // 256 bits are 32 bytes, the length passed for the second case below; the first case keeps its
    // 104.
    const std::string second = "[key block length = 256]\n";
    dir.write("r.req",
              "\n" + tls10_group + case_request(simple) + second + case_request(simple, "1"));
    const tool_run r = run_tool(dir.path(), {"-f", "r.req", "r.rsp"});
    // The driver's failure line starts with ">>>", so its absence means that the file was
    // processed to its end.
    EXPECT_EQ(r.out.find(">>>"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("r.rsp"), "\n" + tls10_group +
                                     case_response(test_prf::md5_sha1, simple, 104) + second +
                                     case_response(test_prf::md5_sha1, simple, 32, "1"));
}

// A valid length whose storage cannot be had must end in an ordinary message and status 1. The
// request stops after the header, without any COUNT, so the failure has to come from reading the
// header itself.
TEST(RequestFile, KeyBlockStorageThatCannotBeObtainedFailsTheFile) {
    if (tool_is_instrumented()) {
        GTEST_SKIP() << "a checker's own address space does not fit the limit";
    }
    const scratch_dir dir;
    // 2147483640 is the largest multiple of 8 that a signed 32-bit number holds, so it passes the
    // range and byte-size checks. Divided by 8 it gives the 268435455 bytes of the message.
    dir.write("r.req", "\n[TLS 1.0/1.1]\n[key block length = 2147483640]\n");
    // The limit, 200 << 20 or 209715200 bytes, lies below the 268435455 bytes asked for, so the
    // allocation fails whatever memory the machine has.
    const tool_run r = run_tool(dir.path(), {"-f", "r.req", "r.rsp"}, {}, 200UL << 20);
    EXPECT_EQ(r.out, trace(0, "\n") + trace(1, "[TLS 1.0/1.1]\n") + "TLS 1.0/1.1\n" +
                         trace(1, "[key block length = 2147483640]\n") +
                         "key block length 2147483640\n"
                         "Cannot allocate a key block of 268435455 bytes\n"
                         ">>> Processing failed for: r.req <<<\n");
    EXPECT_EQ(r.status, 1);
}

// Pins where a long line is split and how each piece is then treated: as a line of its own, judged
// by the step reached, not as the rest of the line before it.
TEST(RequestFile, LongLinesAreReadInPieces) {
    const scratch_dir dir;
    // 2047 characters with the line end make one line; one more splits it in two.
    const std::string whole = led_by('#', 2045, 'a');
    // '#' and 2046 letters fill the 2047 characters, which leaves the line end alone for the next
    // read. That lone line end counts as a blank line and ends the preamble.
    const std::string cut = led_by('#', 2046, 'b');
    dir.write("r.req", whole + "\n" + cut + "\n[TLS 1.0/1.1]\n");
    const tool_run r = run_tool(dir.path(), {"-f", "r.req", "r.rsp"});
    // The blank line after cut comes from the split, not from the request. It is what lets the
    // header be read at step 1.
    EXPECT_EQ(r.out, trace(0, whole + "\n") + trace(0, cut + "\n") + trace(0, "\n") +
                         trace(1, "[TLS 1.0/1.1]\n") + "TLS 1.0/1.1\n");
    EXPECT_EQ(dir.read("r.rsp"), whole + "\n" + cut + "\n\n[TLS 1.0/1.1]\n");

    // A 100,000-character comment: its second piece of 2047 is no comment and ends the file.
    dir.write("long.req", led_by('#', 99999, 'x') + "\n");
    // The first read takes '#' and 2046 letters, and the second 2047 letters with no '#' in front,
    // which the preamble refuses.
    const tool_run l = run_tool(dir.path(), {"-f", "long.req", "long.rsp"});
    const std::string piece(2047, 'x');
    EXPECT_EQ(l.out, trace(0, led_by('#', 2046, 'x') + "\n") + trace(0, piece + "\n") +
                         "Invalid preamble item: " + piece + "\n\n" +
                         ">>> Processing failed for: long.req <<<\n");
    // The refused piece is traced and quoted in the message but does not reach the response, which
    // ends with the first piece.
    EXPECT_EQ(dir.read("long.rsp"), led_by('#', 2046, 'x') + "\n");
}

// A value line cut by the 2047-character read whose rest holds more than blanks fails the file
// before its case is derived: a cut value would be derived into a wrong answer. Its rest of
// blanks keeps the split reading (the rest reads as the blank line that ends the case).
TEST(RequestFile, ValueCutByTheLineLimit) {
    // Everything of a case up to server_random, so that the line under test is the client_random
    // read at step 6, the last one before the results are derived.
    const std::string head = "\n" + tls10_group + "COUNT = 0\npre_master_secret = " + pms48 +
                             "\nserverHello_random = " + simple.server_hello_random +
                             "\nclientHello_random = " + simple.client_hello_random +
                             "\nserver_random = " + simple.server_random + "\n";
    // An even number of valid hex digits: the value has nothing wrong with it but its length, so a
    // refusal can come from the cut alone.
    const std::string digits(2100, 'a'); // 1050 bytes, past the line's 2047 characters
    struct cut_case {
        const char* name;
        std::string line;
        std::string message; // empty: the case is derived
    };
    // A client_random line whose 2047 characters end in the middle of its trailing blanks.
    const std::string key = "client_random = ";
    // 16 characters of key and 1000 digits make 1016. The third case adds 2047 - 1016 + 10 = 1041
    // blanks, 2057 characters in all, so that 10 blanks and the line end fall into the next read.
    const std::string fitting = key + std::string(1000, 'b');
    const cut_case cases[] = {
        {"a value cut", key + digits,
         "Value cut by the 2047-character line limit: client_random\n"},
        {"its key as the line spells it", "CLIENT_Random = " + digits,
         "Value cut by the 2047-character line limit: CLIENT_Random\n"},
        {"blanks past the limit", fitting + std::string(2047 - fitting.size() + 10, ' '), ""},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        // The blank rest of a line that fits reads as the blank line that ends its case.
        dir.write("r.req", head + c.line + (c.message.empty() ? "\n" : "\n\n"));
        const tool_run r = run_tool(dir.path(), {"-f", "r.req", "r.rsp"});
        const std::string response = dir.read("r.rsp");
        if (c.message.empty()) {
            // Prints the last 300 characters of output. substr throws when its start lies past the
            // end, so this relies on the output being longer than that, which the traced
            // 2047-character piece ensures.
            EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() - 300);
            // A key_block line shows that the case was derived, with the rest of the blanks taken
            // as its end.
            EXPECT_NE(response.find("\nkey_block = "), std::string::npos);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with(c.message + ">>> Processing failed for: r.req <<<\n"))
            << r.out.substr(r.out.size() - 300);
        // What was read up to and with that line, nothing after: no result, no rest.
        EXPECT_EQ(response, head + c.line.substr(0, 2047) + "\n");
    }
}

// The argument after -f is the request, after -d the list, whatever they spell; the response's
// place takes any argument but the tool's own options, and names it as ./NAME.
TEST(RequestFile, PathsThatLookLikeOptions) {
    const scratch_dir dir;
    // The request is a file named -d, and the file named -f is a list whose one entry is that
    // request. Both names are also options, so a parser that looked at spelling before position
    // would mix them up.
    dir.write("-d", "#\n\n");
    dir.write("-f", "-d\n");
    tool_run r = run_tool(dir.path(), {"-f", "-d", "--bogus"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.read("--bogus"), "#\n\n");
    // A response that cannot be opened is named as it is written.
    r = run_tool(dir.path(), {"-f", "-d", "-x/y.rsp"});
    EXPECT_TRUE(r.out.starts_with("Cannot open file: ./-x/y.rsp, ")) << r.out;
    // Here -f is the list. Its entry -d lies in no req folder and does not end in .req, so no
    // response name can be derived, which shows that the list was read and its entry used.
    r = run_tool(dir.path(), {"-d", "-f"});
    EXPECT_EQ(r.out,
              "Cannot derive response file name from: -d\n>>> Processing failed for: -d <<<\n");
    EXPECT_EQ(r.status, 1);
}

// CR LF, LF and a last line without a line end in one file. The response has LF throughout and a
// line end after the last line.
TEST(RequestFile, MixedLineEndsAndNoFinalLineEnd) {
    const scratch_dir dir;
    dir.write("r.req", "#a\r\n#b\n\r\n[TLS 1.0/1.1]");
    const tool_run r = run_tool(dir.path(), {"-f", "r.req", "r.rsp"});
    EXPECT_EQ(r.out.find(">>>"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("r.rsp"), "#a\n#b\n\n[TLS 1.0/1.1]\n");
}

// The same directives stand in the request's name, its contents and the response's name. Text
// passed as a printf format would have %s and %x read arguments that are not there and %n write
// through one, so each must come out letter for letter.
TEST(RequestFile, FormatDirectivesInInputAreText) {
    const scratch_dir dir;
    dir.write("req/%s%n%x.req", "%s%n%x\n");
    const tool_run r = run_tool(dir.path(), {"-f", "req/%s%n%x.req", "%n.rsp"});
    EXPECT_EQ(r.out, trace(0, "%s%n%x\n") + "Invalid preamble item: %s%n%x\n\n" +
                         ">>> Processing failed for: req/%s%n%x.req <<<\n");
    // The line is refused in the preamble, before it is written, which leaves the response empty.
    EXPECT_EQ(dir.read("%n.rsp"), "");
}

// Every response directory that a wrong rule could reach exists, so a wrong rule shows as a file
// in the wrong place rather than as a failure to open one.
TEST(ResponsePath, FirstDirectoryNamedReqAndTheFileNamesEnding) {
    struct path_case {
        std::string request;
        std::string response; // empty: refused
    };
    // The first folder named exactly req becomes rsp, and the final .req becomes .rsp; a path
    // lacking either is refused. So req/a.req.req gives rsp/a.req.rsp, and req/req/x.req keeps its
    // second req. Letter case counts: REQ/T.REQ is refused.
    const path_case cases[] = {
        {"vectors/req/TLS.req", "vectors/rsp/TLS.rsp"},
        {"prereq/req/x.req", "prereq/rsp/x.rsp"},
        {"req/a.req.req", "rsp/a.req.rsp"},
        {"a.request/req/x.req", "a.request/rsp/x.rsp"},
        {"req/req/x.req", "rsp/req/x.rsp"},
        {"a/req/b/x.req", "a/rsp/b/x.rsp"},
        {"x.req", ""},
        {"xreq/y.req", ""},
        {"req/a.request", ""},
        {"req/x.req.bak", ""},
        {"req/x.txt", ""},
        {"v.reqs/req/x", ""},
        {"REQ/T.REQ", ""},
    };
    // Besides the right folders, these are the ones that plain text replacement would reach:
    // prereq/req turned into prersp/req, a.request into a.rspuest, xreq into xrsp. A new path case
    // needs its wrong targets added here.
    const char* response_dirs[] = {
        "vectors/rsp",   "prereq/rsp", "prersp/req", "rsp",        "rsp/req", "a.request/rsp",
        "a.rspuest/rsp", "a/rsp/b",    "xrsp",       "v.rsps/rsp", "RSP"};
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.request);
        const scratch_dir dir;
        for (const char* d : response_dirs) {
            std::filesystem::create_directories(dir.path() / d);
        }
        // A lone comment makes the shortest request that succeeds and still leaves bytes to find
        // in the response.
        dir.write(c.request, "#\n");
        const tool_run r = run_tool(dir.path(), {"-f", c.request});
        if (c.response.empty()) {
            EXPECT_EQ(r.out, "Cannot derive response file name from: " + c.request + "\n" +
                                 ">>> Processing failed for: " + c.request + " <<<\n");
            EXPECT_EQ(r.status, 1);
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(dir.read(c.response), "#\n");
        }
        // Nothing but the request and, when derived, its response is a file.
        int files = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            files += e.is_regular_file() ? 1 : 0;
        }
        // One file when refused and two when derived. A response written to a wrong folder in
        // addition to the right one, or a leftover temporary file, raises the count.
        EXPECT_EQ(files, c.response.empty() ? 1 : 2);
    }
}

// The tool reports the folder instead of creating it. No trace line precedes the message, so the
// response is opened before any line of the request is read.
TEST(ResponsePath, MissingResponseDirectoryIsReported) {
    const scratch_dir dir;
    dir.write("req/x.req", "#\n");
    const tool_run r = run_tool(dir.path(), {"-f", "req/x.req"});
    EXPECT_EQ(r.out, "Cannot open file: rsp/x.rsp, No such file or directory\n"
                     ">>> Processing failed for: req/x.req <<<\n");
    EXPECT_EQ(r.status, 1);
    // The iterator counts folders as well: req and the request in it make 2. A created rsp folder
    // or a leftover file would make it more.
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(dir.path()),
                            std::filesystem::recursive_directory_iterator{}),
              2);
}

// Every way of naming the request as its own response must be refused before anything is written,
// or the request would be replaced by its own output.
TEST(Faults, ResponseNamingTheRequestLeavesItUntouched) {
    const scratch_dir dir;
    const std::string request = "#a\n\n";
    dir.write("req/r.req", request);
    std::filesystem::create_directory(dir.path() / "rsp");
    // A link's relative target is resolved from the folder the link is in, hence the ../ to get
    // from rsp to req. The name derived for req/r.req is this link.
    std::filesystem::create_symlink("../req/r.req", dir.path() / "rsp/r.rsp");
    // A hard link has a path of its own with nothing in it that leads to the request, so comparing
    // or resolving paths cannot find the match; the identity of the file has to be compared.
    std::filesystem::create_hard_link(dir.path() / "req/r.req", dir.path() / "hard.rsp");
    struct naming_case {
        std::vector<std::string> args;
        std::string message;
    };
    // The first three are refused by their ending alone, even other.req, which does not exist. The
    // last two end in .rsp and get past that check, so the comparison of the files must stop them.
    const naming_case cases[] = {
        {{"-f", "req/r.req", "req/r.req"}, "Response file name ends in .req: req/r.req\n"},
        {{"-f", "req/r.req", "./req//r.req"}, "Response file name ends in .req: ./req//r.req\n"},
        {{"-f", "req/r.req", "other.req"}, "Response file name ends in .req: other.req\n"},
        {{"-f", "req/r.req"}, "Request and response are the same file: rsp/r.rsp\n"},
        {{"-f", "req/r.req", "hard.rsp"}, "Request and response are the same file: hard.rsp\n"},
    };
    // All cases share one directory, since each must leave it as it was; the request is compared
    // again after every run.
    for (const naming_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const tool_run r = run_tool(dir.path(), c.args);
        EXPECT_EQ(r.out, c.message + ">>> Processing failed for: req/r.req <<<\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.read("req/r.req"), request);
        EXPECT_FALSE(dir.exists("other.req"));
    }
}

// Arbitrary bytes must lead to a normal refusal with its closing line, not to a crash or a hang.
TEST(Faults, RandomBinaryBytesEndCleanly) {
    std::string noise;
    // A fixed start value gives the same bytes on each run, so a failure can be repeated. The
    // state is unsigned because its multiplication is meant to overflow, which is defined only for
    // unsigned numbers.
    unsigned state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245 + 12345;
        // Takes bits 16 to 23 of the state; the low bits of such a generator repeat after short
        // periods and would make poor noise.
        noise += static_cast<char>(state >> 16);
    }
    // The first request meets the noise in the preamble. The second passes the headers and a COUNT
    // first, so that the noise reaches the code that expects a pre-master secret.
    for (const std::string& request : {noise, "\n" + tls10_group + "COUNT = 0\n" + noise}) {
        const scratch_dir dir;
        dir.write("r.req", request);
        const tool_run r = run_tool(dir.path(), {"-f", "r.req", "r.rsp"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with(">>> Processing failed for: r.req <<<\n"));
        // Sanitizers report on standard error by default, so an instrumented tool that found a
        // fault while still ending with status 1 would be noticed here.
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
