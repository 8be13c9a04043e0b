#!/usr/bin/env bash
# Starts the shell on the bundled demo: installs what is missing, builds the
# shell, the demo and its tools, creates the first administrator, then starts
# the controller program and the shell.
#
# With a display the shell opens there and the script ends with it. Without
# one both run under Xvfb: the script saves a screenshot of the running demo
# to build/demo-screenshot.png, asks the shell to quit through the
# controller and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build
shell_dir=$build/shell
screenshot=$build/demo-screenshot.png

if [ "${1:-}" != "--inside-xvfb" ]; then
    # 1. What configuring, building and showing the demo need; any of them
    # missing runs the whole installer.
    required=(build-essential cmake ninja-build qtbase5-dev qttools5-dev qttools5-dev-tools qttranslations5-l10n
              libqt5sql5-sqlite libqcustomplot-dev liblog4cplus-dev clang libclang-rt-dev
              pkg-config libhiredis-dev fonts-noto-cjk xvfb xauth imagemagick)
    missing=()
    for package in "${required[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" \
            || missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing the missing packages: ${missing[*]}"
        bash scripts/install-deps.sh
    fi

    # 2. Build; the demo target stages the "ui" folder, the log configuration,
    # the translation and the plug-in beside the executable in build/shell.
    cmake -S . -B "$build" -G Ninja >/dev/null
    cmake --build "$build" --parallel "$(nproc)" --target raridar_shell demo gkcontroller gkuser

    # 3. The first administrator. The shell never creates an account, and
    # only an administrator can add one.
    gkuser=("$build/tools/gkuser/gkuser" --folder "$shell_dir" --config "$shell_dir/ui/app.json"
            --level 5 --if-no-admin admin)
    if [ -t 0 ]; then
        echo "The administrator \"admin\": choose a password, unless one exists already."
        # gkuser asks on the terminal itself; its answer comes on standard output.
        result=$("${gkuser[@]}")
    else
        password=$(head -c 64 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
        result=$(printf '%s\n' "$password" | "${gkuser[@]}")
        if [ "$result" = "created admin" ]; then
            echo "Created the administrator \"admin\" with the password: $password"
            echo "(shown only now; change it in the shell's user manager)"
        fi
    fi
    if [ "$result" = "an administrator exists" ]; then
        echo "The administrator \"admin\" was created on an earlier run. To give it a new password:"
        echo "  build/tools/gkuser/gkuser --folder build/shell --config build/shell/ui/app.json --level 5 admin"
    fi

    if [ -z "${DISPLAY:-}" ]; then
        echo "No display: running the demo under Xvfb."
        # As a child, not through exec: Xvfb tells its parent that it is
        # ready with a signal, which never reaches xvfb-run when it is the
        # first process of a container or PID namespace.
        status=0
        xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --inside-xvfb || status=$?
        exit $status
    fi
fi

# 4. The controller program on the shell's socket name, then the shell. The
# controller takes commands on standard input, here from a pipe.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=/tmp/runtime-$(id -u)
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
fi
work=$(mktemp -d)
controller_log=$shell_dir/controller.log
mkfifo "$work/commands"
"$build/tools/controller/gkcontroller" raridar <"$work/commands" >"$controller_log" 2>&1 &
controller=$!
exec 3>"$work/commands"
shell=
cleanup() {
    exec 3>&-
    if [ -n "$shell" ]; then
        kill "$shell" 2>/dev/null || true
        wait "$shell" 2>/dev/null || true
    fi
    kill "$controller" 2>/dev/null || true
    wait "$controller" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cd "$shell_dir"
if [ "${1:-}" != "--inside-xvfb" ]; then
    echo "Starting the shell (log: $shell_dir/raridar.log, controller: $controller_log)."
    # This script's controller holds the name "raridar", so a second
    # "gkcontroller --quit" is refused: its command pipe is the way in.
    echo "To quit, close the shell's main window, or from another terminal:"
    echo "  echo quit > $work/commands"
    status=0
    ./raridar || status=$?
    exit $status
fi

export QT_QPA_PLATFORM=xcb
./raridar &
shell=$!
# The shell's heartbeat reaches the controller once its event loop runs.
for _ in $(seq 1 100); do
    grep -q '^app-info' "$controller_log" && break
    kill -0 "$shell" 2>/dev/null || break
    sleep 0.2
done
if ! grep -q '^app-info' "$controller_log"; then
    echo "The shell did not start; see $shell_dir/raridar.log" >&2
    exit 1
fi
# A message for the plug-in, which shows it in its panel and status bar.
echo 'send {"cmd":2,"text":"Hello from the controller"}' >&3
sleep 2 # let the cameras and the plot paint
import -window root "$screenshot"
echo "Screenshot of the running demo: $screenshot"
echo quit >&3
for _ in $(seq 1 50); do
    kill -0 "$shell" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$shell" 2>/dev/null; then
    echo "The shell did not quit on the controller's command; see $shell_dir/raridar.log" >&2
    exit 1
fi
status=0
wait "$shell" || status=$?
shell=
echo "The shell ended with exit code $status after the controller's quit command."
exit $status
