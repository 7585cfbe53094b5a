# Pedigrees as users export them from R or a spreadsheet: parents listed after
# their offspring or naming nobody, empty identities, text factors, cells that
# are not numbers, a user's file or folder named like a scratch file, and grids
# that the run does or does not build. Each refusal has its exact message and
# status 255, through every method that reads what it refuses.
source "$(dirname "$0")/lib.sh"
METHODS=(--d=0.25 --lr --nnlr)
OUTPUTS=("ped_g(0.25).csv" ped_ip_lr.csv ped_ip_nnlr.csv)
SEX=(--factor.cols=5 --factor.names=sex)

# The base file: the small pedigree with text identities (a1, a2, ...); its
# fifth column is a 0/1 factor.
awk -F, -v OFS=, 'NR > 1 { for (i = 1; i <= 3; i++) if ($i != 0) $i = "a" $i } { print }' \
  "$FIXTURES/pedigrees/small_lr.csv" >base.csv
BASE="$WORK/base.csv"

# cell ROW COLUMN TEXT [FILE]: the base file (or FILE) with that cell of that
# data row replaced.
cell() {
  awk -F, -v OFS=, -v r=$(($1 + 1)) -v c="$2" -v t="$3" 'NR == r { $c = t } { print }' "${4:-$BASE}"
}
plain() { cat "$BASE"; }
parent_later() { cell 1 2 a150; }
parent_self() { cell 26 3 a26; }
parent_nobody() { cell 26 2 b19; }
parent_unknown() { cell 26 2 0; }
numeric_nobody() { cell 26 2 unknown "$FIXTURES/pedigrees/small_lr.csv"; }
numeric_unknown() { cell 26 2 NA "$FIXTURES/pedigrees/small_lr.csv"; }
# R writes a numeric identity of 100000 as 1e+05, an integer parent column as
# 100000: the small pedigree numbered from 99901, so that its 100th row is 100000.
r_numbers() {
  awk -F, -v OFS=, 'NR > 1 { for (i = 1; i <= 3; i++) if ($i != 0) $i += 99900 } { print }' \
    "$FIXTURES/pedigrees/small_lr.csv"
}
r_exported() { r_numbers | sed 's/^100000,/1e+05,/'; }
r_unknown() { r_exported | sed 's/,100000,/,0,/; s/,100000,/,0,/'; }
# Numeric identities: parents in other whole-number forms, zero in every form,
# and cells that only begin as a number.
NUMERIC="$FIXTURES/pedigrees/small_lr.csv"
numeric() { cat "$NUMERIC"; }
numeric_point() { cell 26 2 19.0 "$NUMERIC"; }
numeric_exponent() { cell 26 3 1.9e1 "$NUMERIC"; }
numeric_r_parent() { cell 26 2 2e+05 "$NUMERIC"; }
numeric_fraction() { cell 26 2 3.7 "$NUMERIC"; }
numeric_prefix() { cell 26 3 12abc "$NUMERIC"; }
numeric_huge() { cell 26 2 1e308 "$NUMERIC"; }
numeric_zeros() {
  awk -F, -v OFS=, 'NR == 2 { $2 = "00"; $3 = "0.0" } NR == 3 { $2 = "-0"; $3 = "+0" }
    NR == 4 { $2 = " 0"; $3 = "0 " } { print }' "$NUMERIC"
}
# A European spreadsheet's export: semicolons, decimal commas, a seventh column.
semicolons() {
  awk -F, -v OFS=, '{ $7 = NR == 1 ? "age" : "12.5" } { print }' "$NUMERIC" |
    sed 's/,/;/g; s/\./,/g'
}
blank_last_lf() { plain; echo; }
blank_last_crlf() { plain | sed 's/$/\r/'; printf '\r\n'; }
empty_input() { :; }
blank_last() { plain; echo ',,,'; }
blank_last_two() { plain; printf ',,,,,\r\n,,,,,\r\n'; }
unnamed() { cell 40 1 ""; }
# Identities counted from 0, with 0 also the code of an unknown parent; or
# with NA for unknown parents, so that a later 0 is the first individual.
from_zero() {
  awk -F, -v OFS=, 'NR > 1 { for (i = 1; i <= 3; i++) if ($i != 0) $i -= 1 } { print }' \
    "$FIXTURES/pedigrees/small_lr.csv"
}
from_zero_na() {
  awk -F, -v OFS=, 'NR > 1 { $1 -= 1; for (i = 2; i <= 3; i++) $i = $i == 0 ? "NA" : $i - 1 }
    { print }' "$FIXTURES/pedigrees/small_lr.csv"
}
# Founder 9 has no fitness; its factor cell, empty or text, is never read.
sex_left_out() { cell 9 5 ""; }
# 51 has Fa = 0.5, so --delta=s leaves it out.
sex_text_inbred() { cell 51 5 M; }
sex_text() { awk -F, -v OFS=, 'NR > 1 { $5 = $5 == 1 ? "M" : "F" } { print }' "$BASE"; }
sex_inf() { cell 7 5 inf; }
sex_prefix() { cell 7 5 0.5x; }
sex_blank() { cell 7 5 "1 "; }
sex_one() { cell 7 5 1; }
fitness_inf() { cell 3 4 inf; }
fitness_nan() { cell 3 4 nan; }
fitness_huge() { cell 3 4 1e999; }
fitness_prefix() { cell 3 4 0.5x; }
fitness_blank() { cell 3 4 "0.5 "; }
fitness_half() { cell 3 4 0.5; }
fitness_na() { cell 3 4 NA; }
fitness_na_blanks() { cell 3 4 " NA "; }
sex_na() { cell 7 5 NA; }
sex_na_blank() { cell 7 5 "NA "; }
numeric_na_blank() { cell 26 2 " NA" "$NUMERIC"; }
# Digits past 32 bits: 2^32 wraps to 0, 2^32 + 3 to the row 3.
numeric_2_32() { cell 26 2 4294967296 "$NUMERIC"; }
numeric_2_32_3() { cell 26 3 4294967299 "$NUMERIC"; }
# An empty last cell: a fitness at the end of its row, a factor column at the
# end of every row.
fitness_last_empty() { awk -F, -v OFS=, 'NR == 4 { $4 = ""; NF = 4 } { print }' "$BASE"; }
sex_last_empty() { awk -F, -v OFS=, '{ NF = 5 } NR > 1 { $5 = "" } { print }' "$BASE"; }
# Text identities that begin with their row number, on 1 500 rows: each form
# read as text names the parents that the numbers 1 to N name.
numbered() {
  awk 'BEGIN { srand(3); print "id,dam,sire,fitness"
    for (r = 1; r <= 1500; r++) {
      d = r > 60 ? r - 1 - int(rand() * 60) : 0; s = r > 60 ? r - 1 - int(rand() * 60) : 0
      printf "%d,%d,%d,%.4f\n", r, d, s, 0.5 + rand() }
  }'
}
# numbered_as FORM: every identity and known parent k written as FORM of k.
numbered_as() {
  numbered | awk -F, -v OFS=, -v form="$1" 'NR > 1 { for (i = 1; i <= 3; i++) if ($i != 0)
    $i = form == "year" ? $i "-" (19 + int($i / 3)) : $i form } { print }'
}
numbered_year() { numbered_as year; }
numbered_1() { numbered_as .1; }
numbered_5() { numbered_as .5; }
numbered_dash() { numbered_as -; }
numbered_00() { numbered_as .0.0; }
numbered_dash1() { numbered_as -1; }
# A tab-separated export with decimal commas: its commas cut each row into
# four or more cells.
tabs_decimal() {
  awk -F, -v OFS=, '{ $7 = NR == 1 ? "age" : "12.5" } { print }' "$BASE" | tr ',' '\t' |
    sed 's/\./,/g'
}
# Decimal commas in a comma file; rows that carry cells the header does not
# name, in every row or in one.
decimal_commas() { awk 'NR > 1 { gsub(/\./, ",") } { print }' "$BASE"; }
# Whole-number fitness (a litter size) beside columns the header may leave
# unnamed: a 0/1 code, a year chosen as a factor, or only the commas that end
# every row. None is split at a decimal comma.
whole() { awk -F, -v OFS=, 'NR > 1 { $4 = int($4 * 10) } { print }' "$BASE"; }
whole_unnamed() { whole | cut -d, -f1-5 | sed '1s/,[^,]*$//'; }
whole_year() { whole_unnamed | awk -F, -v OFS=, 'NR > 1 { $5 = 2000 + NR % 7 } { print }'; }
whole_grams() { whole_unnamed | awk -F, -v OFS=, 'NR > 1 { $5 = 1000 + NR * 37 % 900 } { print }'; }
# Decimal commas of two decimals (0,94, 1,05: few values, some with a leading
# 0), and a comma that ends every line, the header's too.
decimal_commas_2() {
  awk -F, -v OFS=, 'NR > 1 { $4 = sprintf("%.2f", $4) } { print }' "$BASE" |
    awk 'NR > 1 { gsub(/\./, ",") } { print }'
}
decimal_commas_ended() { decimal_commas | sed 's/$/,/'; }
# Decimal commas with a few whole fitness values, which keep the header's width.
decimal_commas_whole() { decimal_commas | awk -F, -v OFS=, 'NR == 3 || NR == 9 { $4 = 1; $5 = "" } { print }' | sed 's/,,/,/'; }
whole_trailing() { whole | sed '2,$s/$/,/'; }
short_header() { sed '1s/^\([^,]*,[^,]*,[^,]*,[^,]*\),.*/\1/' "$BASE"; }
one_note() { sed '5s/$/,note/' "$BASE"; }
# R's write.csv with row.names = TRUE (quoted), pandas' to_csv with its index.
r_row_names() { awk -F, -v OFS=, '{ print "\"" (NR == 1 ? "" : NR - 1) "\"", $0 }' "$BASE"; }
pandas_index() { awk -F, -v OFS=, '{ print (NR == 1 ? "" : NR - 2), $0 }' "$BASE"; }
# The same of a frame sorted first: its first two rows change places, with
# their row names or index.
swap_first_rows() { awk 'NR == 2 { kept = $0; next } { print } NR == 3 { print kept }'; }
r_row_names_sorted() { r_row_names | swap_first_rows; }
pandas_index_sorted() { pandas_index | swap_first_rows; }
# A header that leaves the identities' column unnamed.
unnamed_identities() { sed '1s/^id//' "$BASE"; }
# R's write.table(sep = ","): the row names 1 to N head every row but not the
# header; texts quoted by default, bare with quote = FALSE.
r_table() {
  awk -F, -v OFS=, 'NR == 1 { for (i = 1; i <= NF; i++) $i = "\"" $i "\""; print; next }
    { for (i = 1; i <= 3; i++) $i = "\"" $i "\""; print "\"" NR - 1 "\"", $0 }' "$BASE"
}
r_table_bare() { awk -F, -v OFS=, 'NR == 1 { print; next } { print NR - 1, $0 }' "$NUMERIC"; }
# A studbook's numbers as identities (k becomes 53k mod 151, so that some are at
# most their row's number) under write.table, row names from FIRST on: 1, or 4
# for the rows kept from a larger table.
studbook_table() {
  awk -F, -v OFS=, -v first="$1" 'NR == 1 { for (i = 1; i <= NF; i++) $i = "\"" $i "\""; print; next }
    { for (i = 1; i <= 3; i++) if ($i != 0) $i = $i * 53 % 151; print "\"" NR - 2 + first "\"", $0 }' \
    "$NUMERIC"
}
studbook_from_1() { studbook_table 1; }
studbook_from_4() { studbook_table 4; }
# write.table after rownames(ped) <- ped$id.
r_table_ids() {
  awk -F, -v OFS=, 'NR == 1 { for (i = 1; i <= NF; i++) $i = "\"" $i "\""; print; next }
    { for (i = 1; i <= 3; i++) $i = "\"" $i "\""; print $1, $0 }' "$BASE"
}
# Identities 1 to N under a header that leaves the last column, a 0/1 code, unnamed.
numeric_unnamed() { cut -d, -f1-5 "$NUMERIC" | sed '1s/,[^,]*$//'; }
# pandas writes a parent column with gaps as floats: 99919.0, 0.0.
r_floats() {
  r_numbers | awk -F, -v OFS=, 'NR > 1 { $2 = $2 ".0"; if ($3 != 0) $3 = sprintf("%.5e", $3) }
    { print }'
}
utf16() { iconv -f UTF-8 -t UTF-16 "$BASE"; }
utf16le() { iconv -f UTF-8 -t UTF-16LE "$BASE"; }
mixed_header() { sed '1s/.*/id;dam,sire,w/' "$BASE"; }

IN="of the pedigree file ped.csv"
BEFORE="parents must come before their offspring."
LATER="ERROR: Data row 1 $IN names the parent \"a150\", which is the identity of data row 150: $BEFORE"
SELF="ERROR: Data row 26 $IN names the parent \"a26\", which is the identity of data row 26 itself: $BEFORE"
ZERO="ERROR: Data row 1 $IN names the parent \"0\", which is the identity of data row 1 itself: ${BEFORE%.}; \"0\" is also the code of an unknown parent: renumber the identities from 1, or write unknown parents as NA."
no_identity() {
  echo "ERROR: Data row $1 $IN has an empty identity cell: every individual needs an identity, and rows of empty cells at the end of a spreadsheet export must be deleted."
}
factor() {
  echo "ERROR: The factor sex (column 5) of data row $1 $IN is not a number: \"$2\" (factors are numbers: code categories as 0 and 1; write NA for an unknown value)."
}
fitness() {
  echo "ERROR: The fitness of data row 3 $IN is not a number: \"$1\" (write NA for an unknown fitness; the decimal point is '.')."
}
not_whole() {
  echo "ERROR: The $1 of data row 26 $IN is not a whole number: \"$2\" (with identities 1 to N, a parent is the whole number of its row, or 0 or NA when unknown; from R, write the identity columns with format(x, scientific = FALSE, trim = TRUE))."
}
R_PARENT="ERROR: Cannot compute the coancestry matrix. IDs seems to not be corrected: data row 26 $IN (26,2e+05,19) names a parent that is not an earlier row."
SEMICOLONS="ERROR: Data row 1 $IN has an identity cell that holds semicolons: \"1;0;0;0,938425;0;-0,996;12,5\"; cells are separated by commas, and this row holds semicolons."
TABS="ERROR: Data row 1 $IN has an identity cell that holds tabs: \"a1?0?0?0,938425?0?-0,996?12,5\"; cells are separated by commas, and this row holds tabs."
SPLIT="ERROR: Data row 1 $IN has 8 cells, more than the 6 of the header, and so has every data row with a fitness: \"a1,0,0,0,938425,0,-0,996\"; its fitness \"0,938425\" looks split at a decimal comma: write decimal points, or name every column in the header when the rows hold more columns."
row_names() {
  echo "ERROR: The header of the pedigree file ped.csv has an empty first cell: \"$1,id,dam,sire,fitness,sex,env\"; the first column holds row names, not identities: write the file with row.names = FALSE (R's write.csv) or index=False (pandas' to_csv)."
}
UNNAMED_IDS="ERROR: The header $IN has an empty first cell: \",dam,sire,fitness,sex,env\"; the first column holds identities, not row names: name the first column in the header."
# r_table_row_names HEADER ROW [WHOSE]: WHOSE names row numbers 1 to N.
r_table_row_names() {
  echo "ERROR: The header $IN has one cell fewer than every data row${3-, whose first cells are the row numbers 1 to 150}: \"$1\" over \"$2\"; the first column holds row names, not identities: write the file with write.table(ped, \"ped.csv\", sep = \",\", row.names = FALSE, quote = FALSE)."
}
R_HEADER='"id","dam","sire","fitness","sex","env"'
R_TABLE=$(r_table_row_names "$R_HEADER" '"1","a1","0","0",0.938425,0,-0.996')
R_TABLE_BARE=$(r_table_row_names id,dam,sire,fitness,sex,env 1,1,0,0,0.938425,0,-0.996)
STUDBOOK_1=$(r_table_row_names "$R_HEADER" '"1",53,0,0,0.938425,0,-0.996')
STUDBOOK_4=$(r_table_row_names "$R_HEADER" '"4",53,0,0,0.938425,0,-0.996' "")
R_TABLE_IDS=$(r_table_row_names "$R_HEADER" '"a1","a1","0","0",0.938425,0,-0.996' "")
UTF16="ERROR: The pedigree file ped.csv is UTF-16 text: save as UTF-8 (in a spreadsheet, \"CSV UTF-8 (comma delimited)\")."
MIXED="ERROR: The header $IN has a first cell that holds semicolons: \"id;dam,sire,w\"; cells are separated by commas, and this row holds semicolons."
past_32() {
  echo "ERROR: The $1 of data row 26 $IN is past the 32-bit range: \"$2\" (with identities 1 to N, a parent is the whole number of its row, or 0 or NA when unknown; from R, write the identity columns with format(x, scientific = FALSE, trim = TRUE))."
}

# name|maker|options|d|LR|NNLR, where an outcome is "runs" (status 0 and
# Finish!, stderr empty or the case's line in WARNED), "same:MAKER" (runs and
# writes what the file of MAKER gives, byte for byte), "values:MAKER" (the
# same but for the first column, the identities) or the stderr text of a
# fatal end.
CASES=(
  "a parent listed later|parent_later||$LATER|$LATER|$LATER"
  "a parent that is the individual itself|parent_self||$SELF|$SELF|$SELF"
  "a parent text that names nobody|parent_nobody||same:parent_unknown|same:parent_unknown|same:parent_unknown"
  "numeric identities, a parent text that names nobody|numeric_nobody||same:numeric_unknown|same:numeric_unknown|same:numeric_unknown"
  "identities from R as 1e+05|r_exported||same:r_unknown|same:r_unknown|same:r_unknown"
  "identities from R as whole numbers|r_numbers||runs|runs|runs"
  "a trailing row of empty cells|blank_last||$(no_identity 151)|$(no_identity 151)|$(no_identity 151)"
  "two trailing rows of empty cells, CR LF|blank_last_two||$(no_identity 151)|$(no_identity 151)|$(no_identity 151)"
  "an empty identity in the middle|unnamed||$(no_identity 40)|$(no_identity 40)|$(no_identity 40)"
  "0 as an identity and the unknown parent|from_zero||$ZERO|$ZERO|$ZERO"
  "0 as an identity, NA the unknown parent|from_zero_na||values:numeric|values:numeric|values:numeric"
  "an empty factor cell of a founder without fitness|sex_left_out|${SEX[*]}|same:plain|same:plain|same:plain"
  "a text factor cell of an inbred individual, --delta=s|sex_text_inbred|--delta=s ${SEX[*]}|same:plain|same:plain|same:plain"
  "a text factor|sex_text|${SEX[*]}|same:plain|$(factor 1 F)|$(factor 1 F)"
  "a 0/1 factor|plain|${SEX[*]}|runs|runs|runs"
  "a factor of inf|sex_inf|${SEX[*]}|same:plain|$(factor 7 inf)|$(factor 7 inf)"
  "a factor of 0.5x|sex_prefix|${SEX[*]}|same:plain|$(factor 7 0.5x)|$(factor 7 0.5x)"
  "a factor followed by a blank|sex_blank|${SEX[*]}|same:sex_one|same:sex_one|same:sex_one"
  "a fitness of inf|fitness_inf||same:plain|$(fitness inf)|$(fitness inf)"
  "a fitness of nan|fitness_nan||same:plain|$(fitness nan)|$(fitness nan)"
  "a fitness of 1e999|fitness_huge||same:plain|$(fitness 1e999)|$(fitness 1e999)"
  "a fitness of 0.5x|fitness_prefix||same:plain|$(fitness 0.5x)|$(fitness 0.5x)"
  "a fitness followed by a blank|fitness_blank||same:fitness_half|same:fitness_half|same:fitness_half"
  "numeric identities, a parent 19.0|numeric_point||same:numeric|same:numeric|same:numeric"
  "numeric identities, a parent 1.9e1|numeric_exponent||same:numeric|same:numeric|same:numeric"
  "numeric identities, a parent 2e+05 with no row|numeric_r_parent||$R_PARENT|$R_PARENT|$R_PARENT"
  "numeric identities, a parent 3.7|numeric_fraction||$(not_whole "dam (column 2)" 3.7)|$(not_whole "dam (column 2)" 3.7)|$(not_whole "dam (column 2)" 3.7)"
  "numeric identities, a parent 12abc|numeric_prefix||$(not_whole "second parent (column 3)" 12abc)|$(not_whole "second parent (column 3)" 12abc)|$(not_whole "second parent (column 3)" 12abc)"
  "numeric identities, a parent 1e308|numeric_huge||$(not_whole "dam (column 2)" 1e308)|$(not_whole "dam (column 2)" 1e308)|$(not_whole "dam (column 2)" 1e308)"
  "numeric identities, zero in every form|numeric_zeros||same:numeric|same:numeric|same:numeric"
  "a semicolon export with decimal commas|semicolons||$SEMICOLONS|$SEMICOLONS|$SEMICOLONS"
  "a blank last line|blank_last_lf||same:plain|same:plain|same:plain"
  "a blank last line, CR LF|blank_last_crlf||same:blank_last_lf|same:blank_last_lf|same:blank_last_lf"
  "a 0-byte input|empty_input||runs|runs|runs"
  "numeric identities, a parent 2^32|numeric_2_32||$(past_32 "dam (column 2)" 4294967296)|$(past_32 "dam (column 2)" 4294967296)|$(past_32 "dam (column 2)" 4294967296)"
  "numeric identities, a parent 2^32 + 3|numeric_2_32_3||$(past_32 "second parent (column 3)" 4294967299)|$(past_32 "second parent (column 3)" 4294967299)|$(past_32 "second parent (column 3)" 4294967299)"
  "numeric identities, a parent NA with a blank|numeric_na_blank||same:numeric_unknown|same:numeric_unknown|same:numeric_unknown"
  "a fitness NA with blanks|fitness_na_blanks||same:fitness_na|same:fitness_na|same:fitness_na"
  "a factor NA with a blank|sex_na_blank|${SEX[*]}|same:sex_na|same:sex_na|same:sex_na"
  "an empty fitness that ends its row|fitness_last_empty||same:plain|$(fitness "")|$(fitness "")"
  "an empty last factor column|sex_last_empty|${SEX[*]}|same:plain|$(factor 1 "")|$(factor 1 "")"
  "identities 1 to N|numbered||runs|runs|runs"
  "identities 1-19, 2-19, 3-20|numbered_year||values:numbered|same:numbered|same:numbered"
  "identities k.1|numbered_1||values:numbered|same:numbered|same:numbered"
  "identities k.5|numbered_5||values:numbered|same:numbered|same:numbered"
  "identities k-|numbered_dash||values:numbered|same:numbered|same:numbered"
  "identities k.0.0|numbered_00||values:numbered|same:numbered|same:numbered"
  "identities k-1|numbered_dash1||values:numbered|same:numbered|same:numbered"
  "a tab export with decimal commas|tabs_decimal||$TABS|$TABS|$TABS"
  "decimal commas in a comma file|decimal_commas||same:plain|$SPLIT|$SPLIT"
  "a whole fitness beside an unnamed 0/1 column|whole_unnamed||same:whole|same:whole|same:whole"
  "a whole fitness beside an unnamed year|whole_year||same:whole|same:whole|same:whole"
  "a whole fitness beside unnamed weights chosen as a factor|whole_grams|--factor.cols=5 --factor.names=weight|same:whole|runs|runs"
  "decimal commas, a few fitness values whole|decimal_commas_whole||same:plain|$SPLIT|$SPLIT"
  "decimal commas of two decimals|decimal_commas_2||same:plain|${SPLIT//938425/94}|${SPLIT//938425/94}"
  "decimal commas, every line ending in a comma|decimal_commas_ended||same:plain|${SPLIT/-0,996/-0,996,}|${SPLIT/-0,996/-0,996,}"
  "a whole fitness, every row ending in a comma|whole_trailing||same:whole|same:whole|same:whole"
  "a header that names four columns of six|short_header||same:plain|same:plain|same:plain"
  "one row with a cell the header does not name|one_note||same:plain|same:plain|same:plain"
  "R's row names|r_row_names||$(row_names '""')|$(row_names '""')|$(row_names '""')"
  "pandas' index|pandas_index||$(row_names "")|$(row_names "")|$(row_names "")"
  "R's row names of a sorted frame|r_row_names_sorted||$(row_names '""')|$(row_names '""')|$(row_names '""')"
  "pandas' index of a sorted frame|pandas_index_sorted||$(row_names "")|$(row_names "")|$(row_names "")"
  "an empty first cell over identities|unnamed_identities||$UNNAMED_IDS|$UNNAMED_IDS|$UNNAMED_IDS"
  "R's write.table|r_table||$R_TABLE|$R_TABLE|$R_TABLE"
  "R's write.table, quote = FALSE|r_table_bare||$R_TABLE_BARE|$R_TABLE_BARE|$R_TABLE_BARE"
  "R's write.table of a studbook|studbook_from_1||$STUDBOOK_1|$STUDBOOK_1|$STUDBOOK_1"
  "R's write.table of a studbook's rows 4 on|studbook_from_4||$STUDBOOK_4|$STUDBOOK_4|$STUDBOOK_4"
  "R's write.table, the identities as row names|r_table_ids||$R_TABLE_IDS|$R_TABLE_IDS|$R_TABLE_IDS"
  "identities 1 to N, the last column unnamed|numeric_unnamed||same:numeric|same:numeric|same:numeric"
  "parents written as floats|r_floats||same:r_numbers|same:r_numbers|same:r_numbers"
  "UTF-16|utf16||$UTF16|$UTF16|$UTF16"
  "UTF-16LE without a byte-order mark|utf16le||$UTF16|$UTF16|$UTF16"
  "a header of semicolons and commas|mixed_header||$MIXED|$MIXED|$MIXED"
)
# The reader's warning of the runs whose parent cells name nobody.
ONE="Warning: the pedigree file ped.csv has 1 parent cell that names no individual of the file, so it counts as an unknown parent"
declare -A WARNED=(
  ["a parent text that names nobody"]="$ONE: \"b19\", the dam of data row 26."
  ["numeric identities, a parent text that names nobody"]="$ONE: \"unknown\", the dam of data row 26."
  ["identities from R as 1e+05"]="Warning: the pedigree file ped.csv has 2 parent cells that name no individual of the file, so they count as unknown parents; the first is \"100000\", the second parent of data row 120."
  ["0 as an identity, NA the unknown parent"]="Warning: the pedigree file ped.csv has an individual with the identity \"0\" (data row 1), and 1 parent cell names it, so it is read as that individual, not as an unknown parent; where an unknown parent is meant, renumber the identities from 1, or write NA for unknown parents."
  ["a 0-byte input"]="Warning: the input file ped.csv holds no pedigree (it is empty or has blank lines only), so nothing is analysed."
)

# d_warning OPTIONS...: the line that --d gives for the options of the cases
# that only LR and NNLR use, or nothing.
d_warning() {
  local listed="" option
  for option in "$@"; do
    case $option in
      --delta=*) listed+=", --delta (BG)" ;;
      --factor.cols=*) listed+=", --factor.cols (ADDITIONAL_FACTORS)" ;;
      --factor.names=*) listed+=", --factor.names (NAME_OF_ADDITIONAL_FACTORS)" ;;
    esac
  done
  [ -z "$listed" ] || echo "Warning: the d method writes the g file only and ignores these settings, which only LR and NNLR use: ${listed#, }."
}

# output_of MAKER METHOD OPTIONS...: the output file of a run on MAKER's file.
output_of() {
  local maker=$1 m=$2; shift 2
  rm -rf ref && mkdir ref && $maker >ref/ped.csv
  (cd ref && "$QUORV" "${METHODS[m]}" --seed=5 "$@" ped.csv >/dev/null 2>&1)
  cat "ref/${OUTPUTS[m]}"
}

# The base file's 0/1 factor is not centred: the warning on it, tested with
# the factor guards, is left out of these runs' standard error.
drop_factor_warning() {
  ERR=$(grep -v '^Warning: the factor .* not the fitness at ' "$WORK/.err"; echo x)
  ERR=${ERR%x}
}

for c in "${CASES[@]}"; do
  IFS='|' read -r name maker options outcomes <<<"$c"
  IFS='|' read -r -a outcome <<<"$outcomes"
  read -r -a opts <<<"$options"
  for m in 0 1 2; do
    method=${METHODS[m]}
    what="$name $method"
    expected=${outcome[m]}
    rm -rf run && mkdir run && cd run
    $maker >ped.csv
    run_quorv "$method" --seed=5 "${opts[@]}" ped.csv
    drop_factor_warning
    case $expected in
      runs | same:* | values:*)
        check "$what: status" "$RC" 0
        check "$what: stdout" "$OUT" "$FINISH"
        warned=${WARNED[$name]:-}
        if [ $m -eq 0 ]; then
          ignored=$(d_warning "${opts[@]}")
          warned=$ignored${ignored:+${warned:+$'\n'}}$warned
        fi
        check "$what: stderr" "$ERR" "${warned:+$warned$'\n'}" ;;&
      same:*)
        cd "$WORK"
        check "$what: output" "$(cat "run/${OUTPUTS[m]}")" \
          "$(output_of "${expected#same:}" "$m" "${opts[@]}")" ;;
      values:*)
        cd "$WORK"
        check "$what: values" "$(cut -d, -f2- "run/${OUTPUTS[m]}")" \
          "$(output_of "${expected#values:}" "$m" "${opts[@]}" | cut -d, -f2-)" ;;
      runs) ;;
      *)
        check "$what: status" "$RC" 255
        check "$what: stdout" "$OUT" "$RULE"$'\n'"$RULE"$'\n'
        check "$what: stderr" "$ERR" "$expected"$'\n'
        # A list whose second pedigree is refused: the first keeps its rows.
        mkdir list && cp "$BASE" list/good.csv && mv ped.csv list/bad.csv
        printf 'good\nbad\n' >list/peds.txt
        run_quorv "$method" --seed=5 "${opts[@]}" list/peds.txt
        drop_factor_warning
        check "$what, in a list: status" "$RC" 255
        check "$what, in a list: stderr" "$ERR" "${expected/ped.csv/list/bad.csv}"$'\n'
        if [ $m -eq 0 ]; then
          check "$what, in a list: the first g file" "$(cat "good_g(0.25).csv")" \
            "$(output_of plain 0)"
        else
          check "$what, in a list: the first pedigree's rows" \
            "$(sed 's/^good,/ped,/' "peds${OUTPUTS[m]#ped}")" "$(cd "$WORK" && output_of plain "$m" "${opts[@]}")"
        fi ;;
    esac
    cd "$WORK"
  done
done

# --- the results table's scratch file ------------------------------------------
# A user's file or folder named as the scratch file once was is never touched,
# after a run and after one that fails to write the table; no scratch file
# stays behind.
mkdir -p scratch/peds
for i in $(seq 1 12); do cp "$BASE" "scratch/peds/p$i.csv"; done
seq -f 'p%g' 1 12 >scratch/peds/list.txt
(cd scratch && "$QUORV" --seed=5 peds/list.txt >/dev/null && mv list_ip_nnlr.csv ../whole.csv)
for kind in file folder; do
  for limit in unlimited 1; do
    what="a user's $kind list_ip_nnlr.csv.tmp, file size limit $limit"
    rm -rf mine && mkdir mine && cd mine
    if [ $kind = file ]; then printf 'mine\n' >list_ip_nnlr.csv.tmp
    else mkdir list_ip_nnlr.csv.tmp && printf 'mine\n' >list_ip_nnlr.csv.tmp/keep; fi
    # Writing past the limit fails (EFBIG) instead of ending the process.
    (ulimit -f "$limit"; trap '' XFSZ; run_quorv --seed=5 ../scratch/peds/list.txt
     printf '%s\n' "$RC" >../.rc)
    RC=$(cat ../.rc); ERR=$(cat "$WORK/.err")
    if [ $limit = unlimited ]; then
      check "$what: status" "$RC" 0
      check "$what: the table" "$(cat list_ip_nnlr.csv)" "$(cat ../whole.csv)"
    else
      check "$what: status" "$RC" 255
      check "$what: stderr" "$ERR" "ERROR: Cannot write output files: check if the custom output path exists (list_ip_nnlr.csv: File too large; it passes the file size limit, as set by ulimit -f)."
      lines=$(wc -l <list_ip_nnlr.csv)
      check "$what: the pedigrees finished" "$(cat list_ip_nnlr.csv)" "$(head -n "$lines" ../whole.csv)"
      check "$what: stopped early" "$((lines > 1 && lines < $(wc -l <../whole.csv)))" 1
    fi
    check "$what: files" "$(ls -A)" "list_ip_nnlr.csv"$'\n'"list_ip_nnlr.csv.tmp"
    if [ $kind = file ]; then check "$what: untouched" "$(cat list_ip_nnlr.csv.tmp)" mine
    else check "$what: untouched" "$(ls -A list_ip_nnlr.csv.tmp; cat list_ip_nnlr.csv.tmp/keep)" \
      "keep"$'\n'"mine"; fi
    cd "$WORK"
  done
done

# --- the grid guard ----------------------------------------------------------------
# Only the grids that the run builds are checked. The input does not exist:
# a guard that passes ends the run there.
NO_INPUT="Please enter a valid input file or enter 'Quorv --help'"
grid() { echo "The grid of $1 ($2) would hold more than 10000000 values: $3"; }
ACC="--accuracy / ACCURACY"
FACTORS="the range of the additional factors"
while IFS='|' read -r msg args; do
  [ -z "$args" ] && continue
  read -r -a argv <<<"$args"
  expect_fatal "$msg" "${argv[@]}" none.csv
done <<EOF
$NO_INPUT|--accuracy=2e-6
$(grid "$FACTORS" "$ACC" "use a larger accuracy")|--accuracy=2e-6 ${SEX[*]}
$(grid "$FACTORS" "$ACC" "use a larger accuracy")|--accuracy=2e-6 --maternal
$NO_INPUT|--lr --accuracy=2e-6 ${SEX[*]}
$NO_INPUT|--accuracy=1e-6 --delta=1.5
$(grid "delta from 0 to the maximum delta" "$ACC" "use a larger accuracy")|--accuracy=1e-6
$(grid "delta from 0 to the maximum delta" "--max-delta / MAX_BG" "use a larger accuracy or a smaller maximum")|--max-delta=1e6 --delta=s
$NO_INPUT|--max-w0=1e6
$(grid "w0 from 0 to the maximum w0" "--max-w0 / MAX_W0" "use a larger accuracy or a smaller maximum, or divide the fitness by a constant so that a smaller maximum holds its w0 (d and the coefficients do not depend on its scale)")|--max-w0=1e6 --w0=b
$(grid "$FACTORS" "--factor.range / RANGE_FACTORS" "use a larger accuracy or a narrower range")|--factor.range=-1e5,1e5 ${SEX[*]}
EOF

finish
