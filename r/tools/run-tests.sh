#!/bin/sh
# The R package's tests, as CTest runs them:
#   run-tests.sh test  SOURCE_DIR BUILD_DIR   the source tarball that R CMD build makes, installed
#       into a temporary library outside both trees, and the testthat tests run against that
#       installation from another directory;
#   run-tests.sh check SOURCE_DIR BUILD_DIR   R CMD check --no-manual on the tarball, which fails
#       on any ERROR or WARNING.
# Where R or one of the R packages the package needs is missing, it says so and answers 77,
# which CTest counts as a skipped test.
set -eu
mode=$1
source_dir=$(cd "$2" && pwd)
build_dir=$3

skip() {
  echo "skipped: $1"
  exit 77
}
command -v R >/dev/null 2>&1 || skip "R is not installed (Debian: r-base-core)"
command -v Rscript >/dev/null 2>&1 || skip "Rscript is not installed (Debian: r-base-core)"
for package in Rcpp zoo xts testthat; do
  Rscript --vanilla -e "quit(status = if (requireNamespace('$package', quietly = TRUE)) 0 else 1)" >/dev/null 2>&1 ||
    skip "the R package $package is not installed (Debian: r-cran-$(echo "$package" | tr '[:upper:]' '[:lower:]'))"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tsdlx-r.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
if ! R CMD build --no-manual "$source_dir/r" >build.log 2>&1; then
  cat build.log
  echo "R CMD build failed"
  exit 1
fi
tarball=$(ls tsdlx_*.tar.gz)
echo "built $tarball ($(wc -c <"$tarball") bytes)"

case $mode in
  test)
    mkdir library elsewhere
    if ! R CMD INSTALL --library="$work/library" "$tarball" >install.log 2>&1; then
      cat install.log
      echo "R CMD INSTALL failed"
      exit 1
    fi
    echo "installed into $work/library"
    cd elsewhere
    TSDLX_SOURCE_DIR="$source_dir" TSDLX_BUILD_DIR="$build_dir" R_LIBS="$work/library" TSDLX_MODULE= \
      Rscript --vanilla -e "testthat::test_dir('$source_dir/r/tests/testthat', package = 'tsdlx',
        load_package = 'installed', reporter = 'summary', stop_on_failure = TRUE)"
    ;;
  check)
    # The check runs the tests against the sample library installed with the package. No
    # package repository is consulted: the dependency check would otherwise read CRAN's index.
    echo 'options(repos = character())' >profile.R
    status=0
    env -u TSDLX_SAMPLE_LIBRARY -u TSDLX_SAMPLE_DATA -u TSDLX_MODULE _R_CHECK_FORCE_SUGGESTS_=false \
      R_PROFILE_USER="$work/profile.R" R CMD check --no-manual "$tarball" >check.log 2>&1 || status=$?
    cat check.log
    if [ "$status" != 0 ] || grep -q '^Status:.*\(ERROR\|WARNING\)' check.log; then
      for log in tsdlx.Rcheck/00install.out tsdlx.Rcheck/tests/testthat.Rout.fail; do
        [ -f "$log" ] && { echo "==== $log"; cat "$log"; }
      done
      echo "R CMD check found an ERROR or a WARNING"
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 test|check SOURCE_DIR BUILD_DIR" >&2
    exit 2
    ;;
esac
