# shellcheck shell=bash
# Shared by scripts/test and scripts/print (sourced from the top of the
# checkout): the Debian packages the build, the tests and the benchmarks
# need, the compiler cache, the number of build jobs and the optimised tree
# build/bench that both scripts build in.
#
# Packages: build tools and test libraries; the fonts (DejaVu, IPA Gothic
# for Japanese text), FreeType and fontconfig the glyph code renders with;
# libpng, the JPEG library and lcms2 of the image and colour code;
# libsodium, the cryptography library; zstd, which the engine benchmarks
# compare their codecs with; qpdf, poppler-utils and Pillow, which the
# formatter tests read the engine's PDF and bitmap output with. Packages the
# product never uses (vast_test_packages) are installed by scripts/test only.
vast_packages=(cmake ninja-build g++ ccache libgtest-dev libgmock-dev libbenchmark-dev python3
               fonts-dejavu-core fonts-ipafont-gothic libfreetype-dev fontconfig libfontconfig-dev
               libpng-dev libjpeg62-turbo-dev liblcms2-dev libsodium-dev zstd libzstd-dev
               qpdf poppler-utils python3-pil)
# What only the tests and benchmarks use: mingw-w64-common, whose Windows
# headers a test holds our Win32 constants and record layouts against (never
# included by the product), and Ghostscript, the yardstick bench_vastprint
# and the engine's page benchmarks compare with.
vast_test_packages=(mingw-w64-common ghostscript)

# Installs the packages that are missing (messages on standard error; one
# query asks for all of them, as a dpkg call per package costs seconds),
# then picks the compiler launcher again: on a fresh machine this very run
# installs ccache, and the build that follows must already use it.
vast_install_packages() {
    local missing=() p status sudo_cmd=""
    local -A installed=()
    while read -r p status; do
        if [ "$status" = installed ]; then installed[$p]=1; fi
    done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${vast_packages[@]}" 2>/dev/null)
    for p in "${vast_packages[@]}"; do
        [ -n "${installed[$p]-}" ] || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing: ${missing[*]}" >&2
        [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
        $sudo_cmd apt-get update -qq >&2
        DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >&2
    fi
    vast_pick_launcher
}

# Paths below the checkout are hashed relative to it, so every clone and
# worktree shares one compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# The compiler launcher (vast_launcher): ccache when it is installed.
vast_pick_launcher() {
    vast_launcher=()
    if command -v ccache >/dev/null 2>&1; then
        vast_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
}
vast_pick_launcher
# Build jobs: VAST_JOBS, else one per processor.
# shellcheck disable=SC2034 # read by the scripts that source this file
vast_jobs="${VAST_JOBS:-$(nproc)}"

# build/bench: optimised, no sanitizers, the benchmarks and the programs
# (vastprint among them) without the tests. Arguments go to cmake as well.
vast_configure_bench() {
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVAST_SANITIZE=OFF \
          -DVAST_TESTS=OFF -DVAST_BENCH=ON "${vast_launcher[@]}" "$@" >/dev/null
}
