/*
 * Tests the reading of a pedigree CSV into a Pedigree and the free functions that work on its
 * tables. Each case writes its bytes to a scratch file, builds a Pedigree from the path, and then
 * compares one of three things: the coded table, the exact text of the fatal error, or the warning
 * captured from stderr. One-line error and warning templates name the file as " P", which each
 * test replaces with the real path before comparing. The later tests check fitness masks, extra
 * columns, worked coefficients F, Fa and g, update_eval, and the conversion, log, mask, filter and
 * product helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "driver/quorv.h"
#include "test_support.h"
#include "pedigree/pedigree.h"

namespace quorv {
namespace {

using namespace testing_support;

// Absolute tolerance shared by expect_near_all and by the log and RSS checks below.
constexpr double TOL = 1e-12;
const std::string RULE(RULE_WIDTH, '=');


// Asserts equal sizes first, so a length mismatch ends the comparison instead of indexing past the
// shorter vector; `what` and the index label each failing entry.
void expect_near_all(const std::vector<double>& actual, const std::vector<double>& expected,
                     const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], TOL) << what << " entry " << i;
}

// A pedigree file of `rows` (identity, dam, second parent), every row with fitness 1.
std::string coding_file(const std::string& name, const std::string& rows) {
  // Each newline-terminated line of `rows` becomes a data row with ",1" appended as fitness, under
  // a fixed four-column header. For example, "1,NA,0\n2,,x\n" gives
  // "id,dam,sire,w\n1,NA,0,1\n2,,x,1\n". Text after the last newline is dropped.
  std::string bytes = "id,dam,sire,w\n";
  std::size_t start = 0;
  for (std::size_t end; (end = rows.find('\n', start)) != std::string::npos; start = end + 1)
    bytes += rows.substr(start, end - start) + ",1\n";
  // The tests pass the value returned by write_file straight to Pedigree as the file path.
  return write_file(name, bytes);
}

// Identities that all read as row numbers 1 to N (01 and 1.0 included) keep numeric parents, each
// parsed as a whole number. Any other identity turns the file into text mode: parents are matched
// exactly against earlier identity texts and replaced by those rows' numbers, and a parent text
// that matches nothing becomes 0.
TEST(PedigreeCoding, NumericAndTextIdentities) {
  struct Case {
    std::string what;
    std::string rows;  // data rows; every row gets fitness 1
    PedigreeTable table;
  };
  // Worked case "1, 2, 4 become 1, 2, 3": identity 4 breaks the 1..N sequence, so the file is
  // text. "4" is row 3, so row 4's dam "4" codes as 3. In the float case, "100066.0" and
  // "1.00065e+05" are matched by their plain digits to rows 2 and 1.
  const std::vector<Case> cases = {
      {"numeric; NA, 0 and empty parents are unknown",
       "1,NA,0\n2,,x\n3,2,NA\n", {{1, 0, 0}, {2, 0, 0}, {3, 2, 0}}},
      {"numeric; a parent is a whole number in any decimal form",
       "1,0,0\n2,0,0\n3,1,2\n4,3.0, +1\n5, 2,4e0 \n6,0.0,-0\n",
       {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 3, 1}, {5, 2, 4}, {6, 0, 0}}},
      {"numeric; 01 and 1.0 are the row numbers", "1.0,0,0\n02,0,0\n3,01,2\n",
       {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}}},
      // Begun by the row number, but no whole number: text.
      {"text; 1.5 is no row number", "1.5,0,0\n2,0,0\n3,1.5,2\n",
       {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}}},
      {"text; 1-19, 2-19, 3-20", "1-19,0,0\n2-19,0,0\n3-20,1-19,2-19\n",
       {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}}},
      {"text; a parent written as a float names its plain digits",
       "100065,0,0\n100066,0,0\nx,100066.0, 1.00065e+05\n", {{1, 0, 0}, {2, 0, 0}, {3, 2, 1}}},
      {"text; an identity written like the parent comes first", "7,0,0\n7.0,0,0\nx,7.0,7e0\n",
       {{1, 0, 0}, {2, 0, 0}, {3, 2, 1}}},
      {"text; identities past 32 bits", "5000000001,0,0\n5000000002,5000000001,0\n",
       {{1, 0, 0}, {2, 1, 0}}},
      {"text; a float that is no whole number names nobody", "12,0,0\nx,12.5,1.2e1x\n",
       {{1, 0, 0}, {2, 0, 0}}},
      {"text; 1, 2, 4 become 1, 2, 3", "1,0,0\n2,0,0\n4,1,2\n5,4,0\n",
       {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 3, 0}}},
      {"text; a blank after the digits", "1 ,0,0\n2,1 ,0\n3,2,1\n",
       {{1, 0, 0}, {2, 1, 0}, {3, 2, 0}}},
      {"text; texts that name nobody give 0", "a,zz,0\nb,y,a\nc,a,zz\n",
       {{1, 0, 0}, {2, 0, 1}, {3, 1, 0}}},
      {"text; 0 and NA name an individual of that identity", "NA,1,1\n0,NA,NA\nx,0,NA\n",
       {{1, 0, 0}, {2, 1, 1}, {3, 2, 1}}},
      {"text; identities compare exactly", "A,0,0\na,0,0\nc,A,a \n",
       {{1, 0, 0}, {2, 0, 0}, {3, 1, 0}}},
  };
  // Every case rewrites the same file name, so each Pedigree reads only its own case.
  for (const Case& c : cases) {
    const Pedigree ped(coding_file("coding.csv", c.rows));
    // `what` labels the failing case, since SCOPED_TRACE is not used here.
    EXPECT_EQ(ped.get_pedigree(), c.table) << c.what;
  }
}

// The error names the first pair of rows found with the same identity, in file order. For "a b b
// a", the b pair at rows 1 and 2 is met before a's repeat at row 3. Rows are counted from 0.
TEST(PedigreeCoding, RepeatedIdentityNamesBothRows) {
  struct Case { std::string ids; std::string report; };
  const std::vector<Case> cases = {
      {"a b a", "a (row 0) and a (row 2)"},
      {"a a a", "a (row 0) and a (row 1)"},
      {"a b b a", "b (row 1) and b (row 2)"},
      {"1 2 1", "1 (row 0) and 1 (row 2)"},
  };
  for (const Case& c : cases) {
    // Skipped empty lines are not counted as rows.
    std::string bytes = "id,dam,sire,w\n\n";
    // Each non-space character of `ids` is one single-character identity, and each row is followed
    // by an empty line.
    for (char id : c.ids)
      if (id != ' ') bytes += std::string(1, id) + ",0,0,1\n\n";
    // Construction must throw FatalError; if it returns, the next line records a failure.
    try {
      Pedigree ped(write_file("repeat.csv", bytes));
      ADD_FAILURE() << c.ids << ": no fatal error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.text, ERROR_REPT + c.report + ".\n") << c.ids;
      // A repeated identity is reported with the console rule, unlike update_eval's bare line
      // below.
      EXPECT_TRUE(e.ruled);
    }
  }
}

TEST(PedigreeCoding, MalformedFilesAreRefused) {
  // Hint appended to every "not a whole number" and "past the 32-bit range" message below.
  const std::string WHOLE =
      " (with identities 1 to N, a parent is the whole number of its row, or 0 or NA when "
      "unknown; from R, write the identity columns with format(x, scientific = FALSE, trim = "
      "TRUE))";
  // Prefix for refusals of numeric parents that are not earlier rows, and for `late`, the ordering
  // errors met when reading text identities.
  const std::string rowp = "ERROR: " + ERROR_ROWP + ": data row ";
  const std::string late = "ERROR: Data row ";
  struct Case { std::string what; std::string bytes; std::string message; };
  // Each expected message holds " P" for the file path. An empty message means fatal_text_of must
  // give no text, so the file has to load. A single Pedigree construction covers every case.
  const std::vector<Case> cases = {
      {"header only", "id,dam,sire,w\n", "ERROR: The pedigree file P has no data rows.\n"},
      {"no line", "", "ERROR: The pedigree file P has no data rows.\n"},
      {"three cells", "h\n1,0,0,1\n2,1,0\n",
       "ERROR: Data row 2 of the pedigree file P has fewer than four cells (identity, dam, "
       "second parent, fitness): \"2,1,0\".\n"},
      {"an empty last cell is a cell", "h\n1,0,\n",
       "ERROR: Data row 1 of the pedigree file P has fewer than four cells (identity, dam, "
       "second parent, fitness): \"1,0,\".\n"},
      {"garbage is quoted short and readable", "h\n\x01\x02" + std::string(70, 'z') + "\n",
       "ERROR: Data row 1 of the pedigree file P has fewer than four cells (identity, dam, "
       "second parent, fitness): \"??" + std::string(58, 'z') + "...\".\n"},
      {"a parent in its own row", "h\n1,0,0,1\n2,2,0,1\n",
       rowp + "2 of the pedigree file P (2,2,0) names a parent that is not an earlier row.\n"},
      {"a parent in a later row", "h\n1,0,2,1\n2,0,0,1\n",
       rowp + "1 of the pedigree file P (1,0,2) names a parent that is not an earlier row.\n"},
      {"a negative parent", "h\n1,0,0,1\n2,0,-1,1\n",
       rowp + "2 of the pedigree file P (2,0,-1) names a parent that is not an earlier row.\n"},
      {"a parent beyond N", "h\n1,0,0,1\n2,7,0,1\n",
       rowp + "2 of the pedigree file P (2,7,0) names a parent that is not an earlier row.\n"},
      // A parent that begins as a number but is no whole one would name another row.
      {"a parent 3.7", "h\n1,0,0,1\n2,0,0,1\n3,1,2,1\n4,3.7,1,1\n",
       "ERROR: The dam (column 2) of data row 4 of the pedigree file P is not a whole number: "
       "\"3.7\"" + WHOLE + ".\n"},
      {"a parent 12abc", "h\n1,0,0,1\n2,0,12abc,1\n",
       "ERROR: The second parent (column 3) of data row 2 of the pedigree file P is not a whole "
       "number: \"12abc\"" + WHOLE + ".\n"},
      {"a parent 1e308", "h\n1,0,0,1\n2,1e308,0,1\n",
       "ERROR: The dam (column 2) of data row 2 of the pedigree file P is not a whole number: "
       "\"1e308\"" + WHOLE + ".\n"},
      {"a parent 2e+05 is 200000, beyond N", "h\n1,0,0,1\n2,0,2e+05,1\n",
       rowp + "2 of the pedigree file P (2,0,2e+05) names a parent that is not an earlier row.\n"},
      // Digits past 32 bits would wrap to another row, or to 0.
      {"a parent past 32 bits", "h\n1,0,0,1\n2,99999999999999999999,0,1\n",
       "ERROR: The dam (column 2) of data row 2 of the pedigree file P is past the 32-bit "
       "range: \"99999999999999999999\"" + WHOLE + ".\n"},
      {"a parent 2^32 + 1", "h\n1,0,0,1\n2,0,4294967297,1\n",
       "ERROR: The second parent (column 3) of data row 2 of the pedigree file P is past the "
       "32-bit range: \"4294967297\"" + WHOLE + ".\n"},
      {"an identity 2^32 + 2 among row numbers", "h\n1,0,0,1\n4294967298,0,1,1\n3,0,1,1\n",
       "ERROR: The identity (column 1) of data row 2 of the pedigree file P is past the 32-bit "
       "range: \"4294967298\"" + WHOLE + ".\n"},
      // Text identities: the first parent cell, in file order, that is no earlier row.
      {"text; a dam in a later row", "h\na,0,0,1\nb,0,a,1\nc,d,x,1\nd,0,0,1\n",
       late + "3 of the pedigree file P names the parent \"d\", which is the identity of data "
              "row 4: parents must come before their offspring.\n"},
      {"text; the second parent before the dam of a later row", "h\na,0,b,1\nb,a,0,1\n",
       late + "1 of the pedigree file P names the parent \"b\", which is the identity of data "
              "row 2: parents must come before their offspring.\n"},
      {"text; a parent that is the individual itself", "h\na,0,0,1\nb,a,b,1\nc,c,0,1\n",
       late + "2 of the pedigree file P names the parent \"b\", which is the identity of data "
              "row 2 itself: parents must come before their offspring.\n"},
      {"text; the first row names itself", "h\n\x01x,0,\x01x,1\n",
       late + "1 of the pedigree file P names the parent \"?x\", which is the identity of data "
              "row 1 itself: parents must come before their offspring.\n"},
      {"text; a repeat comes before a late parent", "h\na,b,0,1\nb,0,0,1\na,0,0,1\n",
       ERROR_REPT + "a (row 0) and a (row 2).\n"},
      {"text; NA is an identity and the code", "h\na,NA,0,1\nNA,0,0,1\n",
       late + "1 of the pedigree file P names the parent \"NA\", which is the identity of data "
              "row 2: parents must come before their offspring; \"NA\" is also the code of an "
              "unknown parent: renumber the identities from 1, or write unknown parents as 0.\n"},
      // An empty identity: a row of empty cells whatever its width, else after short rows.
      {"a row of empty cells before a short row", "h\n1,0,0,1\n,,\n3,0\n",
       late + "2 of the pedigree file P has an empty identity cell: every individual needs an "
              "identity, and rows of empty cells at the end of a spreadsheet export must be "
              "deleted.\n"},
      {"a short row before an empty identity", "h\n,0,0,1\n2,0\n",
       late + "2 of the pedigree file P has fewer than four cells (identity, dam, second parent, "
              "fitness): \"2,0\".\n"},
      // A semicolon export whose decimal commas give its rows four cells.
      {"semicolons and decimal commas", "id;dam;sire;w;x\n1;0;0;1,5;1\n2;0;0;0,9;0,5;1\n",
       late + "1 of the pedigree file P has fewer than four cells (identity, dam, second parent, "
              "fitness): \"1;0;0;1,5;1\"; cells are separated by commas, and this row holds "
              "semicolons.\n"},
      {"a semicolon header over comma rows", "id;dam;sire;w\n1,0,0,1\n",
       "ERROR: The header of the pedigree file P has fewer than four cells (identity, dam, second "
       "parent, fitness): \"id;dam;sire;w\"; cells are separated by commas, and this row holds "
       "semicolons.\n"},
      {"a semicolon header of three comma cells", "id;dam,sire,w\n1,0,0,1\n",
       "ERROR: The header of the pedigree file P has a first cell that holds semicolons: "
       "\"id;dam,sire,w\"; cells are separated by commas, and this row holds semicolons.\n"},
      {"a semicolon header of four comma cells", "id;dam;sire;w,x,y,z\n1,0,0,1\n",
       "ERROR: The header of the pedigree file P has a first cell that holds semicolons: "
       "\"id;dam;sire;w,x,y,z\"; cells are separated by commas, and this row holds semicolons.\n"},
      {"semicolons in a later column name", "id,dam,sire,w,sex;0=f\n1,0,0,1,0\n", ""},
      {"row names after a byte-order mark", "\xEF\xBB\xBF,id,dam,sire,w\n0,1,0,0,1\n",
       "ERROR: The header of the pedigree file P has an empty first cell: \"\xEF\xBB\xBF,id,dam,"
       "sire,w\"; the first column holds row names, not identities: write the file with "
       "row.names = FALSE (R's write.csv) or index=False (pandas' to_csv).\n"},
      {"an empty first cell over identities", ",dam,sire,w\nA1,0,0,1\nA2,0,0,1\nA3,A1,A2,1\n",
       "ERROR: The header of the pedigree file P has an empty first cell: \",dam,sire,w\"; the "
       "first column holds identities, not row names: name the first column in the header.\n"},
      // Identities 1 to N are also R's row names; rows kept from a larger
      // table have row names with gaps.
      {"an empty first cell over identities 1 to N", ",dam,sire,w\n1,0,0,1\n2,0,0,1\n",
       "ERROR: The header of the pedigree file P has an empty first cell: \",dam,sire,w\"; the "
       "first column holds row names, not identities: write the file with row.names = FALSE "
       "(R's write.csv) or index=False (pandas' to_csv).\n"},
      {"row names with gaps",
       "\"\",id,dam,sire,w\n\"3\",A1,0,0,1\n\"7\",A2,0,0,1\n\"8\",A3,A1,A2,1\n",
       "ERROR: The header of the pedigree file P has an empty first cell: \"\"\",id,dam,sire,w\"; "
       "the first column holds row names, not identities: write the file with row.names = FALSE "
       "(R's write.csv) or index=False (pandas' to_csv).\n"},
      // The reading whose parents name more earlier rows tells row names from
      // identities: rows sorted by R or pandas keep their old row names or index.
      {"R's write.csv of a sorted frame",
       "\"\",\"id\",\"dam\",\"sire\",\"w\"\n\"2\",1,0,0,1\n\"1\",2,0,0,0.9\n\"3\",3,1,2,0.8\n"
       "\"4\",4,1,3,0.7\n",
       "ERROR: The header of the pedigree file P has an empty first cell: \"\"\",\"id\",\"dam\","
       "\"sire\",\"w\"\"; the first column holds row names, not identities: write the file with "
       "row.names = FALSE (R's write.csv) or index=False (pandas' to_csv).\n"},
      {"pandas' to_csv of a sorted frame", ",id,dam,sire,w\n1,2,0,0,1\n0,1,0,0,1\n2,3,1,2,1\n",
       "ERROR: The header of the pedigree file P has an empty first cell: \",id,dam,sire,w\"; the "
       "first column holds row names, not identities: write the file with row.names = FALSE "
       "(R's write.csv) or index=False (pandas' to_csv).\n"},
      {"an empty first cell over identities 1 to N and their parents",
       ",dam,sire,w\n1,0,0,1\n2,0,0,1\n3,1,2,1\n",
       "ERROR: The header of the pedigree file P has an empty first cell: \",dam,sire,w\"; the "
       "first column holds identities, not row names: name the first column in the header.\n"},
      {"a header of empty cells", ",,,\n1,0,0,1\n", ""},
      // R's write.table(sep = ","): row names before every row, none in the header.
      {"R's write.table, quoted", "\"id\",\"dam\",\"sire\",\"w\"\n\"1\",\"A1\",\"0\",\"0\",1.2\n"
       "\"2\",\"A2\",\"0\",\"0\",0.9\n\"3\",\"A3\",\"A1\",\"A2\",1\n",
       "ERROR: The header of the pedigree file P has one cell fewer than every data row, whose "
       "first cells are the row numbers 1 to 3: \"\"id\",\"dam\",\"sire\",\"w\"\" over "
       "\"\"1\",\"A1\",\"0\",\"0\",1.2\"; the first column holds row names, not identities: write "
       "the file with write.table(ped, \"ped.csv\", sep = \",\", row.names = FALSE, quote = FALSE).\n"},
      {"R's write.table, quote = FALSE, identities 1 to N",
       "id,dam,sire,w\n1,1,0,0,1.2\n2,2,0,0,0.9\n3,3,1,2,1\n",
       "ERROR: The header of the pedigree file P has one cell fewer than every data row, whose "
       "first cells are the row numbers 1 to 3: \"id,dam,sire,w\" over \"1,1,0,0,1.2\"; the first "
       "column holds row names, not identities: write the file with write.table(ped, "
       "\"ped.csv\", sep = \",\", row.names = FALSE, quote = FALSE).\n"},
      // Row names that run ahead of the identities, or are the identities: the
      // second column, read as parents, would name earlier rows by chance.
      {"R's write.table of rows 4 to 7",
       "\"id\",\"dam\",\"sire\",\"w\"\n\"4\",7,0,0,1\n\"5\",2,0,0,1\n\"6\",5,2,7,1\n\"7\",1,5,7,1\n",
       "ERROR: The header of the pedigree file P has one cell fewer than every data row: "
       "\"\"id\",\"dam\",\"sire\",\"w\"\" over \"\"4\",7,0,0,1\"; the first column holds row names, "
       "not identities: write the file with write.table(ped, \"ped.csv\", sep = \",\", row.names = "
       "FALSE, quote = FALSE).\n"},
      {"R's write.table, the identities as row names",
       "id,dam,sire,w\nA1,A1,NA,NA,1\nA2,A2,NA,NA,1\nA3,A3,A1,A2,1\n",
       "ERROR: The header of the pedigree file P has one cell fewer than every data row: "
       "\"id,dam,sire,w\" over \"A1,A1,NA,NA,1\"; the first column holds row names, not "
       "identities: write the file with write.table(ped, \"ped.csv\", sep = \",\", row.names = "
       "FALSE, quote = FALSE).\n"},
      // Dams that repeat are no identities, whatever the fitness counts match.
      {"an unnamed last column, counts as fitness",
       "id,dam,sire,w\n2,1,0,2,a\n3,2,0,1,b\n4,2,0,1,c\n", ""},
      {"an unnamed last column, parents after their offspring",
       "id,dam,sire,w\n5,3,4,0.6,z\n4,1,3,0.7,y\n3,1,2,0.8,x\n2,0,0,0.9,f\n1,0,0,1,f\n",
       "ERROR: Data row 1 of the pedigree file P names the parent \"3\", which is the identity of "
       "data row 3: parents must come before their offspring.\n"},
      {"an unnamed last column, dams of text codes from outside",
       "id,dam,sire,w\n1,W1,0,0.99,1\n2,W2,0,0.9,0\n3,W3,1,0.8,1\n4,W4,3,0.7,0\n", ""},
      // Identities 1 to N under a header that leaves a last column unnamed: the
      // second column holds dams, with a founder's unknown one first.
      {"an unnamed last column", "id,dam,sire,w\n1,0,0,1.2,1\n2,0,0,0.9,2\n3,1,2,1,1\n", ""},
      {"an unnamed last column, a selfed line",
       "id,dam,sire,w\n1,0,0,1,5\n2,1,1,0.8,4\n3,2,2,0.6,5\n", ""},
      {"an unnamed last column, a selfed line whose founder's parents are text",
       "id,dam,sire,w\n1,-,-,1,a\n2,1,1,0.8,a\n3,2,2,0.6,b\n4,3,3,0.5,b\n", ""},
      {"an unnamed last column, one row", "id,dam,sire,w\n1,NA,NA,1,5\n", ""},
      {"rows not numbered in order", "id,dam,sire,w\n1,A1,0,0,1\n3,A2,0,0,1\n2,A3,0,0,1\n", ""},
      {"UTF-16BE without a byte-order mark", std::string("\0h\0,\0x\0\n\0" "1", 11),
       "ERROR: The pedigree file P is UTF-16 text: save as UTF-8 (in a spreadsheet, \"CSV UTF-8 "
       "(comma delimited)\").\n"},
  };
  // Only the first " P" is replaced. Each message names the file once, right after "pedigree file"
  // or "The pedigree file".
  for (const Case& c : cases) {
    const std::string path = write_file("bad.csv", c.bytes);
    std::string message = c.message;
    const std::size_t file = message.find(" P");
    if (file != std::string::npos) message.replace(file, 2, " " + path);
    EXPECT_EQ(fatal_text_of([&] { Pedigree ped(path); }), message) << c.what;
  }
}

// Empty cells, 0 and NA written as parents are not counted. A parent text that matches no identity
// is counted and reported once, naming the first such cell. An identity "0" or "NA" that some
// parent names gets its own warning with a hint that depends on which codes the file also uses.
TEST(PedigreeCoding, WarnsOfParentCellsThatNameNobodyOrAnIdentityCode) {
  // Empty cells, 0 and NA are unknown parents by their text and are not counted.
  struct Case { std::string what; std::string rows; std::string warning; };
  const std::vector<Case> cases = {
      {"text", "a,,0\nb,NA,a\nc,zz,a\nd,b,y y\n",
       "2 parent cells that name no individual of the file, so they count as unknown parents; "
       "the first is \"zz\", the dam of data row 3.\n"},
      {"numeric", "1,,0\n2,NA,1\n3,1,x\n",
       "1 parent cell that names no individual of the file, so it counts as an unknown parent: "
       "\"x\", the second parent of data row 3.\n"},
      {"numeric, none", "1,,0\n2,NA,1\n3,2,1\n", ""},
      {"numeric, zero in every form", "1,00,0.0\n2,-0,+0\n3, 0 ,0e0\n4,\t0,1\n", ""},
      // Identities counted from 0: a later 0 names that individual.
      {"an identity 0", "0,NA,NA\n1,0,0\n2,0.0,NA\n3,1,2\n",
       "an individual with the identity \"0\" (data row 1), and 3 parent cells name it, so they "
       "are read as that individual, not as unknown parents; where an unknown parent is meant, renumber the identities from 1, or "
       "write NA for unknown parents.\n"},
      {"an identity NA", "NA,,\nb,NA,\n",
       "an individual with the identity \"NA\" (data row 1), and 1 parent cell names it, so it is "
       "read as that individual, not as an unknown parent; where an unknown parent is meant, give that individual an identity "
       "other than NA, or write 0 for unknown parents.\n"},
      {"identities 0 and NA", "0,,\nNA,0,\nc,NA,0\n",
       "an individual with the identity \"0\" (data row 1), and 2 parent cells name it, so they "
       "are read as that individual, not as unknown parents; where an unknown parent is meant, renumber the identities from 1, or "
       "leave the cells of unknown parents empty.\nWarning: the pedigree file P has an individual "
       "with the identity \"NA\" (data row 2), and 1 parent cell names it, so it is read as that "
       "individual, not as an unknown parent; where an unknown parent is meant, give that individual an identity other than NA, or "
       "leave the cells of unknown parents empty.\n"},
      {"an identity 0 that no parent names", "0,NA,NA\n1,NA,NA\n2,1,NA\n", ""},
  };
  for (const Case& c : cases) {
    // coding_file adds fitness 1 to each row, so only parent cells can cause warnings.
    const std::string path = coding_file("nameless.csv", c.rows);
    ::testing::internal::CaptureStderr();
    { const Pedigree ped(path); }
    // No warning is expected as empty stderr. Otherwise the shared prefix goes before the first
    // warning, and the "identities 0 and NA" case carries its own second "Warning:" line.
    std::string expected = c.warning.empty() ? "" : "Warning: the pedigree file P has " + c.warning;
    // at + 5 is the 'P' after "file ". Replacing that one character with the path repeats until no
    // "file P " is left, which handles two warnings in one output.
    for (std::size_t at; (at = expected.find("file P ")) != std::string::npos;)
      expected.replace(at + 5, 1, path);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected) << c.what;
  }
}

TEST(PedigreeRecord, FitnessMaskAndAdditionalColumns) {
  // Fitness cells cover exact NA, lower-case na, empty, nan, exponent form, NA after a blank, and
  // a hex number ending in letters and a carriage return. Rows 1 and 4 carry extra cells.
  const Pedigree ped(write_file(
      "fit.csv", "id,dam,sire,w\n1,0,0,NA,u,v\n2,0,0,na\n3,0,0,,p\n4,0,0,nan,q,r\n"
                 "5,0,0,1e-3\n6,0,0, NA\n7,0,0,0x10zz\r\n"));
  // Only "NA" and " NA" clear the mask. Lower-case "na", an empty cell and "nan" keep their rows
  // evaluated.
  EXPECT_EQ(ped.get_eval(), (Mask{false, true, true, true, true, false, true}));
  std::vector<double> fitness = ped.get_fitness();
  ASSERT_EQ(fitness.size(), 7u);
  EXPECT_EQ(fitness[0], 0);
  EXPECT_EQ(fitness[1], 0);
  EXPECT_EQ(fitness[2], 0);
  // "nan" is the only cell read as NaN. Unevaluated and unreadable cells give 0.
  EXPECT_TRUE(std::isnan(fitness[3]));
  EXPECT_DOUBLE_EQ(fitness[4], 0.001);
  EXPECT_EQ(fitness[5], 0);
  // "0x10zz" reads as hexadecimal 16, and the letters after the number are ignored.
  EXPECT_EQ(fitness[6], 16);
  std::vector<double> wcol = ped.get_wcol();
  ASSERT_EQ(wcol.size(), fitness.size());
  EXPECT_TRUE(std::isnan(wcol[3]));
  // NaN never equals itself, so both copies are set to 0 before the whole vectors are compared.
  wcol[3] = fitness[3] = 0;
  EXPECT_EQ(wcol, fitness);
  // The widest row has six cells; shorter rows take empty texts.
  EXPECT_EQ(ped.get_m_sfactors(), (TextTable{{"u", "v"}, {"", ""}, {"p", ""}, {"q", "r"},
                                             {"", ""}, {"", ""}, {"", ""}}));
  EXPECT_EQ(ped.get_IDs(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));

  const Pedigree four(write_file("four.csv", "h\n1,0,0,1\n2,1,0,1\n"));
  // With exactly four cells per row, each individual still gets one factor row, and it is empty.
  EXPECT_EQ(four.get_m_sfactors(), (TextTable{{}, {}}));
}

TEST(PedigreeRecord, CoefficientsOfWorkedPedigrees) {
  struct Case {
    std::string file;
    std::vector<double> F, Fa;
    ParentMap map;
    double d;
    std::vector<double> g;
  };
  // map holds {cohort, offspring count} per individual. Selfed individual 2 counts one offspring
  // even though it is both parents of 3. For the selfing file at d = 0.5, individual 3 gets 0.5 *
  // (1 + 0.5) * (1 - 2 * 0.5 * 0.5) = 0.375.
  const std::vector<Case> cases = {
      {"fullsib.csv", {0, 0, 0, 0, 0.25, 0.25, 0.375}, {0, 0, 0, 0, 0, 0, 0.25},
       {{0, 2}, {0, 2}, {1, 2}, {1, 2}, {2, 1}, {2, 1}, {3, 0}},
       0.5, {0, 0, 0, 0, 0.25, 0.25, 0.28125}},
      {"selfing.csv", {0, 0.5, 0.75}, {0, 0, 0.5}, {{0, 1}, {1, 1}, {2, 0}},
       0.5, {0, 0.5, 0.375}},
      {"founder.csv", {0, 0, 0, 0, 0, 0.25, 0.1875}, {0, 0, 0, 0, 0, 0, 0.125},
       {{0, 1}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 1}, {3, 0}},
       0.25, {0, 0, 0, 0, 0, 0.25, 0.17578125}},
  };
  for (const Case& c : cases) {
    const Pedigree ped(FIXTURES + c.file);
    expect_near_all(ped.get_F(), c.F, c.file + " F");
    expect_near_all(ped.get_Fa(), c.Fa, c.file + " Fa");
    // Ff is checked against the element-wise product F * Fa, the operator tested in
    // FilteringAndProducts.
    expect_near_all(ped.get_Ff(), c.F * c.Fa, c.file + " Ff");
    EXPECT_EQ(ped.get_map(), c.map) << c.file;
    expect_near_all(ped.g_inbreeding(c.d), c.g, c.file + " g");
    // At d = 0 the purging factor is 1, so g must reproduce F.
    expect_near_all(ped.g_inbreeding(0), c.F, c.file + " g at d = 0");
    // Built, not prepared.
    EXPECT_TRUE(ped.get_g().empty());
    EXPECT_TRUE(ped.get_gd().empty());
    EXPECT_TRUE(ped.get_d().empty());
    EXPECT_TRUE(ped.get_m_factors().empty());
    EXPECT_EQ(ped.get_w0().estimate, 0);
  }
}

// The name is cut at the first dot of the file name only, so "name.a.b" gives "name".
TEST(PedigreeRecord, NameIsFileNameCutAtFirstDot) {
  for (const std::string file : {"name.csv", "name.a.b"}) {
    // The folder's own dot checks that dots in the directory part do not cut the name.
    const std::string dir = scratch_dir() + "folder.x/";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + file) << "h\n1,0,0,1\n";
    EXPECT_EQ(Pedigree(dir + file).get_name(), "name") << file;
  }
}

// The file marks row 1 as NA, so the mask starts {false, true, true, true, true}. update_eval can
// only clear entries, never set them again.
TEST(PedigreeRecord, UpdateEvalClearsOnlyNA) {
  Pedigree ped(write_file("eval.csv", "h\n1,0,0,NA\n2,0,0,1\n3,0,0,1\n4,0,0,1\n5,0,0,1\n"));
  // Only the exact "NA" clears its row. "na", "N A" and "" leave theirs, and row 0's "1" does not
  // bring back its false.
  ped.update_eval({"1", "NA", "na", "N A", ""});
  EXPECT_EQ(ped.get_eval(), (Mask{false, false, true, true, true}));
  // Blanks around NA are ignored: "\tNA " clears row 3.
  ped.update_eval({"", "", "", "\tNA ", ""});
  EXPECT_EQ(ped.get_eval(), (Mask{false, false, true, false, true}));
  // A vector whose length differs from the individuals is fatal, with this message text kept
  // exactly as printed.
  EXPECT_EQ(fatal_text_of([&] { ped.update_eval({"NA"}); }),
            "ERROR: diferent number of individuals in eval vector and control vector "
            "(update_eval())\n");
  try {
    ped.update_eval({});
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    // The same size check on an empty vector throws too.
    EXPECT_FALSE(e.ruled);  // a bare line, without the console rule
  }
  // Both refused calls leave the mask as the last accepted update set it.
  EXPECT_EQ(ped.get_eval(), (Mask{false, false, true, false, true}));
}

TEST(PedigreeTables, TakePedigreeConversions) {
  // Rows of four, two and one text cells test widths around the three pedigree columns.
  const TextTable text = {{"1", "-1", "2147483648", "9"}, {"2", "x"}, {"4294967297"}};
  // Only the first three cells are kept. "-1" becomes the largest uint64, "2147483648" becomes
  // 0xFFFFFFFF80000000, "4294967297" becomes 1, and "x" becomes 0.
  EXPECT_EQ(take_pedigree(text),
            (PedigreeTable{{1, std::numeric_limits<std::uint64_t>::max(), 0xFFFFFFFF80000000u},
                           {2, 0},
                           {1}}));
  // The text version keeps the first three cells unchanged, including shorter rows.
  EXPECT_EQ(take_s_pedigree(text),
            (TextTable{{"1", "-1", "2147483648"}, {"2", "x"}, {"4294967297"}}));
  const std::vector<std::vector<double>> reals = {{1.9, 0, 2.5, 7}, {3}};
  // Reals are truncated toward zero: 1.9 gives 1 and 2.5 gives 2. The fourth cell is dropped.
  EXPECT_EQ(take_pedigree(reals), (PedigreeTable{{1, 0, 2}, {3}}));
}

TEST(PedigreeOperations, LogAndMasks) {
  const double nan = std::nan("");
  std::vector<double> w = {std::exp(1.0), 0, -1, nan};
  Mask mask(4, true);
  // slog takes the natural log in place only where the value is positive. It clears the mask for
  // 0, -1 and NaN and leaves those values as they were.
  slog(w, mask);
  EXPECT_NEAR(w[0], 1, TOL);
  EXPECT_EQ(w[1], 0);
  EXPECT_EQ(w[2], -1);
  EXPECT_TRUE(std::isnan(w[3]));
  EXPECT_EQ(mask, (Mask{true, false, false, false}));

  Mask base = {true, true, true, false, true};
  // In this trace a row stays true only if it was true and both vectors hold 0 there. Here 0.1,
  // -0.2 and NaN clear rows 1, 2 and 4, and row 3 was already false.
  base_eval(base, {0, 0.1, 0, 0, nan}, {0, 0, -0.2, 0, 0});
  EXPECT_EQ(base, (Mask{true, false, false, false, false}));
}

TEST(PedigreeOperations, FilteringAndProducts) {
  const std::vector<std::vector<std::string>> text = {{"a"}, {}, {"c", "d"}};
  const std::vector<std::vector<double>> reals = {{1, 2}, {3}, {}};
  const std::vector<double> v = {1, 2, 3};
  // An all-true mask returns rows unchanged, including empty inner rows, and an all-false one
  // returns an empty table.
  EXPECT_EQ(rm_rows(text, Mask(3, true)), text);
  EXPECT_EQ(rm_rows(reals, Mask(3, true)), reals);
  EXPECT_TRUE(rm_rows(text, Mask(3, false)).empty());
  EXPECT_EQ(rm_rows(text, Mask{false, true, true}), (TextTable{{}, {"c", "d"}}));
  EXPECT_EQ(rm_rows(reals, Mask{true, false, true}),
            (std::vector<std::vector<double>>{{1, 2}, {}}));
  EXPECT_EQ(correct_vector(v, Mask(3, true)), v);
  EXPECT_TRUE(correct_vector(v, Mask(3, false)).empty());
  EXPECT_EQ(correct_vector(v, Mask{true, false, true}), (std::vector<double>{1, 3}));

  // The product is element-wise over the shorter length, so 99 has no partner and is dropped:
  // {1*2, 2*0.5, 3*-1}.
  EXPECT_EQ(v * (std::vector<double>{2, 0.5, -1, 99}), (std::vector<double>{2, 1, -3}));
  // RSS_fitness(a, b, c) is the sum of (a[i] - c * b[i])^2 over a's length. An empty a gives 0.
  EXPECT_EQ(RSS_fitness({}, {1, 2}, 3), 0);
  // With c = 0, b plays no part: 1 + 4 + 9 = 14.
  EXPECT_EQ(RSS_fitness({1, -2, 3}, {5, 5, 5}, 0), 14);
  EXPECT_NEAR(RSS_fitness({1, 2}, {0.5, 1, 7}, 2), 0, TOL);
  // (1 - 0.5)^2 + (2 - 0.5)^2 = 0.25 + 2.25.
  EXPECT_NEAR(RSS_fitness({1, 2}, {1, 1}, 0.5), 0.25 + 2.25, TOL);
}

}  // namespace
}  // namespace quorv
