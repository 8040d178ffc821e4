#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and this machine lacks.
# Sourced by the other scripts; TSDLX_WINDOWS_PASS=0 skips the Windows cross tools, TSDLX_R=0
# the R package's needs.
set -euo pipefail

tsdlx_missing_packages() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ninja >/dev/null || missing+=(ninja-build)
  command -v g++ >/dev/null || missing+=(g++)
  command -v clang++ >/dev/null || missing+=(clang)
  command -v python3 >/dev/null || missing+=(python3)
  [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || missing+=(libclang-rt-dev)
  # The Python package tsdlx: built and tested with Debian's interpreter and libraries.
  ls /usr/include/python3*/Python.h >/dev/null 2>&1 || missing+=(python3-dev)
  [ -f /usr/lib/cmake/pybind11/pybind11Config.cmake ] || missing+=(python3-pybind11 pybind11-dev)
  local module
  for module in numpy pandas matplotlib pytest dask; do
    [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import $module" >/dev/null 2>&1 || missing+=("python3-$module")
  done
  # The R package tsdlx: Debian's R and the R packages it is built and tested with.
  if [ "${TSDLX_R:-1}" != 0 ]; then
    command -v Rscript >/dev/null || missing+=(r-base-core)
    [ -f /usr/share/R/include/R.h ] || missing+=(r-base-dev)
    local r_package
    for r_package in Rcpp zoo xts testthat; do
      command -v Rscript >/dev/null &&
        Rscript --vanilla -e "quit(status = if (requireNamespace('$r_package', quietly = TRUE)) 0 else 1)" \
          >/dev/null 2>&1 || missing+=("r-cran-${r_package,,}")
    done
  fi
  # pandas' HDF5 files, for read_hdf beside read_dlx in python/bench/read_benchmark.py.
  [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import tables" >/dev/null 2>&1 || missing+=(python3-tables)
  # The install routes and their tests: pip and wheels without PyPI, virtual environments,
  # and the Debian package (dpkg-shlibdeps works out the package's library dependencies).
  for module in setuptools wheel build; do
    [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import $module" >/dev/null 2>&1 || missing+=("python3-$module")
  done
  [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import ensurepip, venv" >/dev/null 2>&1 || missing+=(python3-venv)
  command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
  command -v readelf >/dev/null || missing+=(binutils)
  command -v man >/dev/null || missing+=(man-db)
  if [ "${TSDLX_WINDOWS_PASS:-1}" != 0 ]; then
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
    command -v wine >/dev/null || missing+=(wine)
    [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || missing+=(wine64)
    # The cross build compiles GoogleTest from the packaged sources.
    [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  fi
  echo "${missing[@]:-}"
}

tsdlx_setup() {
  local missing
  missing=$(tsdlx_missing_packages)
  if [ -n "$missing" ]; then
    echo "setup: installing $missing"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
  fi
}
