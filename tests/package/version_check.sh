#!/usr/bin/env bash
# Checks the package's version scheme (cmake/Version.cmake) on a scratch git history, with dpkg's own ordering:
# builds before a release sort below it and above the release before them, the release's tag gives the changelog's
# version exactly, builds after it sort above it and below the next, and later commits sort above earlier ones. Then
# this checkout's own version: a valid Debian version based on the newest changelog entry.
# Exits 77 (skipped) when git, cmake or dpkg is missing; fails then under CI (CI=true).
set -uo pipefail
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
for tool in git cmake dpkg; do
    command -v "$tool" >/dev/null 2>&1 && continue
    # Under CI (CI=true) nothing may be skipped.
    [[ "${CI:-}" == true ]] && { echo "FAIL: $tool is not installed (CI=true: nothing may be skipped)"; exit 1; }
    echo "SKIP: $tool is not installed"
    exit 77
done

FAILURES=0
fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
}
pass() { echo "ok: $*"; }

WORK=$(mktemp -d /tmp/myh-version.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# No user's or system's git settings (signing, hooks) in the way.
export HOME=$WORK GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t \
    GIT_COMMITTER_EMAIL=t@example.org

version_of() { cmake -DSOURCE_DIR="$1" -P "$SOURCE_DIR/cmake/Version.cmake" | cut -d' ' -f1; }
REPO=$WORK/repo
mkdir -p "$REPO/packaging"
git -C "$REPO" init -q
entry() {  # version distribution
    printf 'myhoravel (%s) %s; urgency=medium\n\n  * Changes.\n\n -- T <t@example.org>  Wed, 16 Dec 2026 03:00:00 +0000\n\n' \
        "$1" "$2" | cat - "$REPO/packaging/changelog" 2>/dev/null >"$WORK/changelog"
    mv "$WORK/changelog" "$REPO/packaging/changelog"
}
commit() {  # UTC date and time of the commit
    git -C "$REPO" add -A
    GIT_COMMITTER_DATE="$1 +0000" GIT_AUTHOR_DATE="$1 +0000" git -C "$REPO" commit -q --allow-empty -m "at $1"
}
VERSIONS=()
NAMES=()
record() {  # name
    NAMES+=("$1")
    VERSIONS+=("$(version_of "$REPO")")
    echo "$1: ${VERSIONS[-1]}"
}

entry 1.0 UNRELEASED
commit "2026-11-01 10:00:00"
record "1.0 in the making"
commit "2026-11-01 10:05:00"
record "1.0 in the making, five minutes later"
sed -i '1s/UNRELEASED/unstable/' "$REPO/packaging/changelog"
commit "2026-11-02 09:00:00"
git -C "$REPO" tag v1.0
record "1.0 released"
[[ "${VERSIONS[-1]}" == 1.0 ]] && pass "the release's tag gives 1.0" || fail "the release's tag gives ${VERSIONS[-1]}"
commit "2026-11-03 09:00:00"
record "after 1.0"
entry 1.1 UNRELEASED
commit "2026-11-04 09:00:00"
record "1.1 in the making"
sed -i '1s/UNRELEASED/unstable/' "$REPO/packaging/changelog"
commit "2026-11-05 09:00:00"
git -C "$REPO" tag v1.1
record "1.1 released"
commit "2026-11-06 09:00:00"
record "after 1.1"
NAMES+=("the next release")
VERSIONS+=(1.2)

# Each sorts above the one before it.
for ((i = 1; i < ${#VERSIONS[@]}; i++)); do
    if dpkg --compare-versions "${VERSIONS[i - 1]}" lt "${VERSIONS[i]}"; then
        pass "${NAMES[i - 1]} (${VERSIONS[i - 1]}) < ${NAMES[i]} (${VERSIONS[i]})"
    else
        fail "${NAMES[i - 1]} (${VERSIONS[i - 1]}) does not sort below ${NAMES[i]} (${VERSIONS[i]})"
    fi
done
# A build of the commit the tag names, but checked out on a branch: still the release.
git -C "$REPO" checkout -q -b again v1.1
[[ "$(version_of "$REPO")" == 1.1 ]] && pass "a branch at the tag builds 1.1" || fail "a branch at the tag builds $(version_of "$REPO")"

# Sources outside a checkout, or inside someone else's repository, are the changelog's version.
mkdir -p "$WORK/tarball" "$REPO/vendored"
cp -r "$REPO/packaging" "$WORK/tarball/"
cp -r "$REPO/packaging" "$REPO/vendored/"
[[ "$(version_of "$WORK/tarball")" == 1.1 ]] && pass "outside a checkout: 1.1" ||
    fail "outside a checkout: $(version_of "$WORK/tarball")"
[[ "$(version_of "$REPO/vendored")" == 1.1 ]] && pass "inside another repository: 1.1" ||
    fail "inside another repository: $(version_of "$REPO/vendored")"

# This checkout.
own=$(version_of "$SOURCE_DIR")
base=$(sed -n '1s/^myhoravel (\([^)]*\)).*/\1/p' "$SOURCE_DIR/packaging/changelog")
if dpkg --validate-version "$own" 2>/dev/null && [[ "$own" == "$base" || "$own" == "$base"[~+]git* ]]; then
    pass "this checkout builds $own"
else
    fail "this checkout builds '$own', not $base or a build of it"
fi

((FAILURES == 0)) && echo "version checks passed"
exit "$FAILURES"
