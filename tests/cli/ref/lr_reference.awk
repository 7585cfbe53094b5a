# Independent least-squares reference of the LR fit without extra regressors:
# for every g file given (one per d), the fit of y = ln W - ln w0 on g without
# intercept: b = sum(g y) / sum(g g), RSS = sum((y - b g)^2), se(b) = sqrt(RSS /
# (n - 1) / sum(g g)). w0 is the mean log fitness of the individuals with
# F = 0 and Fa = 0. The pedigree file comes first; fitness is its 4th cell.
# Prints "d RSS b se" per g file, then "best d RSS b se" for the smallest RSS.
# Run as: awk -v ds="0 0.05 ..." -f lr_reference.awk pedigree.csv g_files...
BEGIN { FS = ","; split(ds, D, " ") }
FNR == 1 { file++; next }
file == 1 { w[FNR] = $4; next }
{
  if (w[FNR] == "NA" || w[FNR] + 0 <= 0) next
  y = log(w[FNR] + 0)
  if (file == 2 && $2 + 0 == 0 && $5 + 0 == 0) { base += y; nbase++ }
  G[file, FNR] = $3 + 0; Y[FNR] = y; used[file, FNR] = 1
  if (file == 2) order[++n] = FNR
}
END {
  w0 = base / nbase
  best = 0
  for (f = 2; f <= file; f++) {
    sgg = 0; sgy = 0
    for (k = 1; k <= n; k++) { r = order[k]; g = G[f, r]; yy = Y[r] - w0; sgg += g * g; sgy += g * yy }
    b = sgy / sgg; rss = 0
    for (k = 1; k <= n; k++) { r = order[k]; e = Y[r] - w0 - b * G[f, r]; rss += e * e }
    se = sqrt(rss / (n - 1) / sgg)
    printf "%s %.10g %.10g %.10g\n", D[f - 1], rss, b, se
    if (best == 0 || rss < bestrss) { best = f; bestrss = rss; bestb = b; bestse = se }
  }
  printf "best %s %.10g %.10g %.10g\n", D[best - 1], bestrss, bestb, bestse
  printf "w0 %.10g n %d\n", w0, n
}
