#!/usr/bin/env bash
# Installs the project by one of its routes and runs what was installed with the source and
# build trees out of reach:
#   install_test.sh prefix SOURCE BUILD   cmake --install into a prefix, then the prefix moved
#   install_test.sh deb    SOURCE BUILD   cpack -G DEB, the package unpacked with dpkg-deb -x
#   install_test.sh pip    SOURCE BUILD   pip install --no-build-isolation into a venv, and a wheel
# Where user namespaces allow it, the checks run with empty file systems mounted over the
# source and build trees, so that nothing can be found there; elsewhere they rely on the
# installed files naming neither tree (which is checked in every case).
# Exit status 77 marks the test skipped (a tool it needs is missing).
set -euo pipefail
mode=$1
source_dir=$(cd "$2" && pwd -P)
build_dir=$(cd "$3" && pwd -P)
python=${TSDLX_TEST_PYTHON:-/usr/bin/python3}

work=$(mktemp -d "${TMPDIR:-/tmp}/tsdlx-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }
note() { echo "== $*"; }

# ---- what an installed tree must be ------------------------------------------------------

# No installed file names the source or the build tree, and every run path is relative to
# the file that carries it.
check_relocatable() {
  local root=$1 hits file runpath
  hits=$(grep -rlF -e "$source_dir" -e "$build_dir" -e "$work/src" "$root" || true)
  [ -z "$hits" ] || fail "installed files name the source or build tree:"$'\n'"$hits"
  while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q $'\x7fELF' || continue
    runpath=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    for entry in ${runpath//:/ }; do
      case $entry in \$ORIGIN*) ;; *) fail "$file has the run path $runpath" ;; esac
    done
  done < <(find "$root" -type f -print0)
}

# A small database from our own CSV, built with the installed dlxdb.
make_database() {
  local dlxdb=$1 dir=$2
  mkdir -p "$dir"
  cat > "$work/rates.csv" <<'CSV'
date,ALPHA,BETA
2020-01,1.5,10
2020-02,2.5,
2020-03,3.5,30
2020-04,4.5,40
2020-05,5.5,50
2020-06,6.5,60
CSV
  cat > "$work/rates.meta.csv" <<'CSV'
series,description,source,geog1,geog2,shortsrc,longsrc,aggtype
ALPHA,first test series,SRC1,US,,TEST,installed tree test,AVG
BETA,second test series,SRC2,US,,TEST,installed tree test,SUM
CSV
  "$dlxdb" build "$dir/RATES" --data "$work/rates.csv" > /dev/null
}

# Runs the installed programs on a database they build and on the installed sample library.
check_tools() {
  local bindir=$1 root=$2 db=$work/db out
  cd /
  unset TSDLX_MODULE LD_LIBRARY_PATH PYTHONPATH
  make_database "$bindir/dlxdb" "$db"
  out=$("$bindir/tsdlx" members "$db")
  [ "$out" = RATES ] || fail "tsdlx members: $out"
  out=$("$bindir/tsdlx" print "$db" RATES FREQ=QTR FORCE=FREQ START=20200101 --format csv | tr -d '\r')
  echo "$out"
  # Quarterly averages of ALPHA, and BETA summed over the months present.
  grep -q '^2020-01-01,2.5,40$' <<<"$out" || fail "tsdlx print, first quarter: $out"
  grep -q '^2020-04-01,5.5,150$' <<<"$out" || fail "tsdlx print, second quarter: $out"
  out=$("$bindir/tsdlx" --version)
  grep -qF "$root/" <<<"$out" || fail "tsdlx loaded a module outside the installed tree: $out"
  "$bindir/tsdlx" members "$root/share/tsdlx/examples/library" | grep -qx MONTHLY \
    || fail "the installed sample library"
  "$bindir/dlxdb" inspect "$db/RATES" | grep -q ALPHA || fail "dlxdb inspect"
}

# Reads the database with the installed package, from another directory; pythonpath is where
# the package is found ("" when the interpreter finds it itself).
check_python() {
  local interpreter=$1 pythonpath=$2 root=$3 db=$4 out
  cd /
  unset TSDLX_MODULE LD_LIBRARY_PATH PYTHONPATH
  out=$(env ${pythonpath:+PYTHONPATH="$pythonpath"} "$interpreter" - "$db" "$root" <<'PY'
import os, sys
import tsdlx
db, root = sys.argv[1], os.path.realpath(sys.argv[2])
frame = tsdlx.read_dlx(db, "RATES")
assert list(frame.columns) == ["ALPHA", "BETA"], frame.columns
assert frame["ALPHA"].tolist() == [1.5, 2.5, 3.5, 4.5, 5.5, 6.5], frame
assert frame["BETA"].isna().tolist() == [False, True, False, False, False, False], frame
assert os.path.realpath(tsdlx.module_path()).startswith(root + os.sep), tsdlx.module_path()
# Every file of ours mapped into the process comes from the installed tree.
with open("/proc/self/maps") as maps:
    ours = {line.split()[-1] for line in maps if "tsdlx" in line or "dlxapi" in line}
outside = [p for p in ours if p.startswith("/") and not os.path.realpath(p).startswith(root + os.sep)]
assert not outside, outside
print("python:", tsdlx.module_path(), len(frame), "observations")
PY
) || fail "the installed Python package"
  echo "$out"
}

check_installed() {
  check_tools "$1" "$4"
  check_python "$2" "$3" "$4" "$work/db"
}

# Runs a check function with the source and build trees hidden when the system allows it.
hidden_run() {
  local inner=$work/inner.sh
  {
    declare -p source_dir build_dir work python
    declare -f fail note check_installed check_tools check_python make_database
    echo 'set -euo pipefail'
    printf '%q ' "$@"
    echo
  } > "$inner"
  if unshare -rm true 2>/dev/null; then
    note "running with the source and build trees hidden"
    unshare -rm bash -c "
      set -e
      mount -t tmpfs tsdlx-hidden $(printf %q "$build_dir")
      mount -t tmpfs tsdlx-hidden $(printf %q "$source_dir")
      [ -z \"\$(ls -A $(printf %q "$source_dir"))\" ]
      exec bash $(printf %q "$inner")"
  else
    note "user namespaces unavailable: running beside the trees"
    bash "$inner"
  fi
}

# ---- the routes --------------------------------------------------------------------------

case $mode in
  prefix)
    note "cmake --install"
    cmake --install "$build_dir" --prefix "$work/first" > "$work/install.log"
    for f in bin/tsdlx bin/dlxdb lib/tsdlx/tsdlxeng.so lib/tsdlx/libdlxapi64.so \
             lib/python3/dist-packages/tsdlx/__init__.py share/man/man1/tsdlx.1 share/man/man1/dlxdb.1 \
             share/bash-completion/completions/tsdlx share/bash-completion/completions/dlxdb \
             share/doc/tsdlx/README.md share/tsdlx/examples/library/MONTHLY.DAT \
             lib/cmake/tsdlx/tsdlxConfig.cmake include/tsdlx/standin/host/driver.h; do
      [ -e "$work/first/$f" ] || fail "not installed: $f"
    done
    ls "$work/first/lib/python3/dist-packages/tsdlx/"_native*.so > /dev/null || fail "no native part"
    # Moved after installing: nothing may depend on where it was installed.
    mv "$work/first" "$work/moved"
    prefix=$work/moved
    check_relocatable "$prefix"

    # A consumer project: find_package(tsdlx), the driver from the installed headers and
    # library, the installed engine module.
    mkdir -p "$work/consumer"
    cat > "$work/consumer/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(consumer CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(tsdlx 1 REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE tsdlx::host)
target_compile_definitions(consumer PRIVATE "TSDLX_MODULE_FILE=\"${tsdlx_MODULE}\"")
CM
    cat > "$work/consumer/main.cpp" <<'CPP'
// Lists a library's members through the installed engine module, as the host does.
#include <cstdio>

#include "standin/host/driver.h"
#include "standin/host/host_standin.h"
#include "standin/host/module_loader.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  standin::host h;
  standin::load_result loaded = standin::load_module(TSDLX_MODULE_FILE, h);
  if (!loaded.ok) {
    std::fprintf(stderr, "load: %s\n", loaded.error.c_str());
    return 1;
  }
  int count = 0;
  {
    standin::driver d(h);
    if (d.initialise(*loaded.module.table) != 0) return 1;
    standin::library* lib = d.assign("DB", argv[1], "");
    if (!lib) return 1;
    for (const auto& name : d.members(lib)) {
      std::printf("%s\n", name.c_str());
      ++count;
    }
    d.deassign(lib);
    d.terminate();
  }
  standin::unload_module(loaded.module);
  return count > 0 ? 0 : 1;
}
CPP
    note "a consumer project with find_package(tsdlx)"
    cat >> "$work/consumer/run.sh" <<SH
set -e
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" > "$work/consumer.log"
cmake --build "$work/consumer/build" >> "$work/consumer.log"
"$work/consumer/build/consumer" "$prefix/share/tsdlx/examples/library" | grep -qx QUARTER
SH
    if unshare -rm true 2>/dev/null; then
      unshare -rm bash -c "mount -t tmpfs x $(printf %q "$build_dir") && mount -t tmpfs x $(printf %q "$source_dir") && bash $(printf %q "$work/consumer/run.sh")" \
        || { cat "$work/consumer.log"; fail "the consumer project"; }
    else
      bash "$work/consumer/run.sh" || { cat "$work/consumer.log"; fail "the consumer project"; }
    fi
    # Stray files where a build tree's module would lie relative to the installed program
    # (two levels above bin/) and package (beside it): the installed module must win.
    echo "not a module" > "$work/tsdlxeng.so"
    echo "not a module" > "$prefix/lib/python3/dist-packages/tsdlxeng.so"
    hidden_run check_installed "$prefix/bin" "$python" "$prefix/lib/python3/dist-packages" "$prefix"
    ;;

  deb)
    command -v dpkg-deb > /dev/null || skip "dpkg-deb is not installed"
    command -v cpack > /dev/null || skip "cpack is not installed"
    note "cpack -G DEB"
    (cd "$build_dir" && cpack -G DEB -B "$work/package" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
    deb=$(ls "$work/package/"tsdlx_*_amd64.deb 2> /dev/null || true)
    [ -n "$deb" ] || { ls "$work/package"; fail "no tsdlx_VERSION_amd64.deb"; }
    version=$(sed -n 's/^project(tsdlxeng VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
    [ "$(basename "$deb")" = "tsdlx_${version}_amd64.deb" ] || fail "package named $(basename "$deb")"
    depends=$(dpkg-deb -f "$deb" Depends)
    for want in python3 python3-numpy python3-pandas; do
      grep -qE "(^|, )$want( |,|$)" <<<"$depends" || fail "Depends lacks $want: $depends"
    done
    [ "$(dpkg-deb -f "$deb" Recommends)" = python3-matplotlib ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
    dpkg-deb -c "$deb" > "$work/contents"
    grep -q ' ./usr/bin/tsdlx$' "$work/contents" || fail "the package has no /usr/bin/tsdlx"
    dpkg-deb -x "$deb" "$work/unpacked"
    check_relocatable "$work/unpacked"
    root=$work/unpacked/usr
    hidden_run check_installed "$root/bin" "$python" "$root/lib/python3/dist-packages" "$root"
    ;;

  pip)
    "$python" -c 'import setuptools, wheel, pybind11' 2> /dev/null || skip "setuptools, wheel or pybind11 missing"
    "$python" -m venv --help > /dev/null 2>&1 || skip "python3-venv is not installed"
    # A copy of the sources as a fresh clone has them, so that the build writes nothing into
    # the tree under test.
    note "copying the sources"
    mkdir -p "$work/src"
    tar -C "$source_dir" --exclude=./build --exclude='./build-*' --exclude=./.git \
        --exclude=./python/build --exclude='*.egg-info' --exclude=__pycache__ -cf - . | tar -C "$work/src" -xf -
    "$python" -m venv --system-site-packages "$work/venv" || skip "a virtual environment cannot be made"
    note "pip install --no-build-isolation ./python"
    (cd "$work/src" && "$work/venv/bin/python" -m pip install \
        --no-build-isolation --no-index --no-deps ./python > "$work/pip.log" 2>&1) \
      || { tail -40 "$work/pip.log"; fail "pip install"; }
    site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
    for f in tsdlxeng.so libdlxapi64.so __init__.py; do
      [ -e "$site/tsdlx/$f" ] || fail "the installed package lacks $f"
    done
    check_relocatable "$site/tsdlx"
    if "$python" -c 'import build' 2> /dev/null; then
      note "python3 -m build --no-isolation --wheel python"
      (cd "$work/src" && "$python" -m build --no-isolation --wheel python > "$work/wheel.log" 2>&1) \
        || { tail -40 "$work/wheel.log"; fail "python3 -m build"; }
      wheel=$(ls "$work/src/python/dist/"tsdlx-*.whl)
      "$python" - "$wheel" <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
for want in ("tsdlx/__init__.py", "tsdlx/tsdlxeng.so", "tsdlx/libdlxapi64.so"):
    assert want in names, (want, names)
assert any(n.startswith("tsdlx/_native") for n in names), names
PY
    else
      note "python3-build is not installed: no wheel built"
    fi
    # The database is built with the build tree's dlxdb; then the copied sources go, and the
    # package is used with the source and build trees hidden.
    make_database "$build_dir/tools/dlxdb/dlxdb" "$work/db"
    rm -rf "$work/src"
    hidden_run check_python "$work/venv/bin/python" "" "$site/tsdlx" "$work/db"
    ;;
  *) fail "unknown route $mode" ;;
esac
note "passed"
