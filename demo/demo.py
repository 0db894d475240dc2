#!/usr/bin/env python3
"""A local demo provider on loopback, for trying the program without one.

  demo.py start --state DIR [--owner PID]   start it (or reuse the running one)
  demo.py stop --state DIR                  stop it and wait for its processes

"start" prints KEY=VALUE lines: QUILLON_DEMO_PORTAL_HOST and
QUILLON_DEMO_PORTAL_CA_FILE (the program's portal and the only certificate
authority it trusts for it), PULSE_SERVER when the demo had to start a sound
server of its own, and QUILLON_DEMO_STARTED (1 when this call started it, 0
when it was running already). The demo stops by itself once PID has gone.

What runs, each from DIR and bound to 127.0.0.1 only: kamailio as the
registrar of the demo users; the portal stand-in (portal.py), which signs
"demo" / "demo" in as user 100; and three baresip far ends: 200 echoes what it
hears (through a null sink of a sound server of its own), 201 plays a tone,
202 greets each new sign-in and answers every message it gets.
"""
import argparse
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROVIDER_ID = "demo"
PORTAL_PASSWORD = "demo"
USER = "100"
ECHO, TONE, MESSAGES = "200", "201", "202"


def free_port(kind=socket.SOCK_DGRAM, also_tcp=True, run=1):
    """The first of `run` ports free on 127.0.0.1 for UDP (and TCP)."""
    for _ in range(100):
        with socket.socket(socket.AF_INET, kind) as s:
            s.bind(("127.0.0.1", 0))
            first = s.getsockname()[1]
        if first + run > 65535:
            continue
        try:
            for port in range(first, first + run):
                for k in [kind] + ([socket.SOCK_STREAM] if also_tcp and kind != socket.SOCK_STREAM else []):
                    with socket.socket(socket.AF_INET, k) as t:
                        t.bind(("127.0.0.1", port))
            return first
        except OSError:
            continue
    raise RuntimeError("no free port")


def port_free(port):
    try:
        for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
            with socket.socket(socket.AF_INET, kind) as s:
                s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A zombie has gone as far as anyone waiting for it is concerned.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def read_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def write_json(path, value):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(value, f)
    os.replace(tmp, path)


def wait_for(check, seconds, what):
    end = time.monotonic() + seconds
    while not check():
        if time.monotonic() > end:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.05)


def log_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


class Demo:
    """The supervisor: owns every process of the demo and stops them all."""

    def __init__(self, state, owner):
        self.state = state
        self.owner = owner
        self.processes = []  # (name, Popen)
        self.stopping = threading.Event()
        self.load_provider()

    def load_provider(self):
        """The demo users' passwords and the registrar's port, kept between
        starts in the user's data folder: an account the program stored
        keeps registering."""
        data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
        folder = os.path.join(data, "pellidor-demo")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        kept_path = os.path.join(folder, "provider.json")
        kept = read_json(kept_path) or {}
        passwords = kept.get("passwords") if isinstance(kept.get("passwords"), dict) else {}
        self.passwords = {u: passwords.get(u) or secrets.token_urlsafe(12) for u in (USER, ECHO, TONE, MESSAGES)}
        # Outside the range the kernel hands out, another program rarely holds it.
        port = kept.get("sipPort") if isinstance(kept.get("sipPort"), int) else 25060
        self.sip_port = port if port_free(port) else free_port()
        old = os.umask(0o077)
        try:
            write_json(kept_path, {"passwords": self.passwords, "sipPort": self.sip_port})
        finally:
            os.umask(old)

    def path(self, *parts):
        return os.path.join(self.state, *parts)

    def spawn(self, name, args, cwd, **kw):
        log = open(self.path(name + ".log"), "ab")
        kw.setdefault("stdout", log)
        process = subprocess.Popen(args, cwd=cwd, stdin=kw.pop("stdin", subprocess.DEVNULL), stderr=log, **kw)
        self.processes.append((name, process))
        write_json(self.path("pids.json"), [p.pid for _, p in self.processes])
        return process

    # ---- kamailio

    def start_kamailio(self):
        folder = self.path("kamailio")
        os.makedirs(os.path.join(folder, "db"))
        with open(os.path.join(folder, "db", "version"), "w") as f:
            f.write("table_name(string) table_version(int)\nsubscriber:7\nlocation:9\n")
        with open(os.path.join(folder, "db", "subscriber"), "w") as f:
            f.write("id(int,auto) username(string) domain(string,null) password(string,null) ha1(string,null) "
                    "ha1b(string,null)\n")
            for i, (user, password) in enumerate(self.passwords.items(), 1):
                f.write("%d:%s:127.0.0.1:%s:::\n" % (i, user, password))
        modules = ["kex", "corex", "tm", "tmx", "sl", "rr", "pv", "maxfwd", "usrloc", "registrar", "textops",
                   "siputils", "xlog", "sanity", "db_text", "auth", "auth_db"]
        config = ["#!KAMAILIO", "debug=1", "log_stderror=yes", "fork=yes", "children=2", "tcp_children=2",
                  "auto_aliases=no", "listen=udp:127.0.0.1:%d" % self.sip_port,
                  "listen=tcp:127.0.0.1:%d" % self.sip_port]
        config += ['loadmodule "%s.so"' % m for m in modules]
        db = "text://" + os.path.join(folder, "db")
        config += ['modparam("usrloc", "db_mode", 0)', 'modparam("auth_db", "db_url", "%s")' % db,
                   'modparam("auth_db", "calculate_ha1", yes)', 'modparam("auth_db", "password_column", "password")',
                   'modparam("auth_db", "load_credentials", "")']
        # Every request but a REGISTER's refresh needs the sender's password;
        # presence is not served (489), messages and calls go to whoever
        # registered the number.
        config.append(r'''request_route {
  if (!mf_process_maxfwd_header("10")) { sl_send_reply("483","Too Many Hops"); exit; }
  if (is_method("OPTIONS") && $rU==$null) { sl_send_reply("200","OK"); exit; }
  if (has_totag()) {
    if (loose_route()) { t_relay(); exit; }
    if (is_method("ACK")) { if (t_check_trans()) t_relay(); exit; }
    sl_send_reply("404","Not here"); exit;
  }
  if (is_method("CANCEL")) { if (t_check_trans()) t_relay(); exit; }
  if (is_method("PUBLISH|SUBSCRIBE")) { sl_send_reply("489","Bad Event"); exit; }
  if (is_method("REGISTER")) {
    if (!auth_check("$fd","subscriber","1")) { auth_challenge("$fd","1"); exit; }
    consume_credentials();
    if (!save("location")) { sl_reply_error(); exit; }
    xlog("L_NOTICE", "demo: registered $tU at $TS\n");
    exit;
  }
  if (is_method("INVITE|MESSAGE|REFER")) {
    if (!auth_check("$fd","subscriber","1")) { auth_challenge("$fd","1"); exit; }
    consume_credentials();
  }
  if (is_method("INVITE|REFER")) record_route();
  if (!lookup("location")) { sl_send_reply("404","Not Found"); exit; }
  t_relay();
}''')
        with open(os.path.join(folder, "kamailio.cfg"), "w") as f:
            f.write("\n".join(config) + "\n")
        # Debian puts it in /usr/sbin, which a user's PATH often leaves out.
        program = shutil.which("kamailio") or shutil.which("kamailio", path="/usr/sbin:/sbin") or "kamailio"
        process = self.spawn("kamailio", [program, "-f", os.path.join(folder, "kamailio.cfg"), "-P",
                                          os.path.join(folder, "kamailio.pid"), "-Y", folder, "-w", folder, "-E",
                                          "-DD"], folder)

        def listening():
            if process.poll() is not None:
                raise RuntimeError("kamailio exited: " + log_text(self.path("kamailio.log"))[-2000:])
            with open("/proc/net/udp") as f:
                return (":%04X " % self.sip_port) in f.read()
        wait_for(listening, 30, "kamailio")

    # ---- the portal

    def start_portal(self):
        folder = self.path("portal")
        os.makedirs(folder)
        write_json(self.path("provider.json"), {
            "providerId": PROVIDER_ID, "password": PORTAL_PASSWORD, "registrar": "127.0.0.1:%d" % self.sip_port,
            "account": {"user": USER, "password": self.passwords[USER]}})
        # It ends when its standard input does: the demo keeps that open.
        self.portal = self.spawn("portal", [sys.executable, os.path.join(HERE, "portal.py"), "--dir", folder,
                                            "--provider", self.path("provider.json")], folder,
                                 stdin=subprocess.PIPE)
        wait_for(lambda: "PORT " in log_text(self.path("portal.log")) or self.portal.poll() is not None, 30, "portal")
        found = re.search(r"PORT (\d+)", log_text(self.path("portal.log")))
        if not found:
            raise RuntimeError("the portal did not start: " + log_text(self.path("portal.log"))[-2000:])
        self.portal_port = int(found.group(1))

    # ---- the far ends

    def start_far_end(self, user, source, player, extra=""):
        folder = self.path("far-" + user)
        os.makedirs(folder)
        sip = free_port(run=2)  # TLS on the next one
        ctrl, rtp = free_port(socket.SOCK_STREAM, False), free_port(run=10)
        modules = ["g711", "g722", "opus", "ausine", "aubridge", "alsa"]
        with open(os.path.join(folder, "config"), "w") as f:
            f.write("sip_listen 127.0.0.1:%d\nnet_interface 127.0.0.1\n" % sip)
            f.write("audio_player %s\naudio_source %s\n" % (player, source))
            f.write("ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n")
            f.write("rtp_ports %d-%d\nmodule_path /usr/lib/baresip/modules\n" % (rtp, rtp + 9))
            f.write("".join("module %s.so\n" % m for m in modules))
            f.write("module_app account.so\nmodule_app menu.so\nmodule_app ctrl_tcp.so\n")
            f.write("ctrl_tcp_listen 127.0.0.1:%d\n" % ctrl)
            f.write(extra)
        with open(os.path.join(folder, "accounts"), "w") as f:
            f.write('<sip:%s@127.0.0.1>;auth_pass=%s;outbound="sip:127.0.0.1:%d";regint=300;answermode=auto;'
                    'audio_codecs=opus/48000/2,G722/16000/1,PCMU,PCMA\n' % (user, self.passwords[user], self.sip_port))
        return folder, ctrl

    def wait_registered(self, name, process):
        def ready():
            if process.poll() is not None:
                raise RuntimeError(name + " exited: " + log_text(self.path(name + ".log"))[-2000:])
            text = log_text(self.path(name + ".log"))
            return "baresip is ready" in text and "200 OK" in text
        wait_for(ready, 30, name)

    def start_far_ends(self):
        started = []
        # What the echo decodes it plays into a null sink of a sound server
        # of its own, and that sink's monitor is its source. Player and
        # source stop and start apart across a hold (the two halves of a
        # bridge stop together, and only the player came back).
        echo_env = dict(os.environ, PULSE_SERVER=self.echo_sound_server())
        folder, _ = self.start_far_end(ECHO, "alsa,pulse:echo.monitor", "alsa,pulse:echo")
        started.append(("echo", self.spawn("echo", ["baresip", "-f", folder], folder, env=echo_env)))
        folder, _ = self.start_far_end(TONE, "ausine,440", "aubridge,tone")
        started.append(("tone", self.spawn("tone", ["baresip", "-f", folder], folder)))
        console = free_port(socket.SOCK_STREAM, False)
        folder, self.messages_ctrl = self.start_far_end(MESSAGES, "ausine,660", "aubridge,messages",
                                                        "module_app contact.so\nmodule cons.so\n"
                                                        "cons_listen 127.0.0.1:%d\n" % console)
        # The contact module answers to its current contact: the demo user.
        with open(os.path.join(folder, "contacts"), "w") as f:
            f.write('"Demo user" <sip:%s@127.0.0.1>\n' % USER)
        with open(os.path.join(folder, "current_contact"), "w") as f:
            f.write("sip:%s@127.0.0.1" % USER)  # read with its line end
        started.append(("messages", self.spawn("messages", ["baresip", "-f", folder], folder)))
        for name, process in started:
            self.wait_registered(name, process)
        # A message arrives at baresip's user interface, here its console.
        listener = socket.create_connection(("127.0.0.1", console), timeout=10)
        listener.settimeout(None)
        threading.Thread(target=self.answer_messages, args=(listener,), daemon=True).start()
        threading.Thread(target=self.greet, daemon=True).start()

    def answer_messages(self, listener):
        pattern = re.compile(rb'sips?:[^:\s"]+@[^:\s"]+(?::\d+)?: "(.*)"$')
        with listener, open(self.path("messages-console.log"), "ab") as log:
            for line in listener.makefile("rb"):
                log.write(line)
                log.flush()
                found = pattern.search(line.rstrip(b"\r\n"))
                if found:
                    text = found.group(1).decode("utf-8", "replace")
                    self.control(self.messages_ctrl, "message", "You wrote: " + text)

    def greet(self):
        """After each sign-in, once the demo user has registered, the answerer
        writes first: the Messages tab then holds a conversation to reply in."""
        greeted = 0
        while not self.stopping.wait(0.5):
            signins = [float(t) for t in log_text(self.path("portal", "signins")).split()]
            if len(signins) <= greeted:
                continue
            since = int(signins[-1])
            registered = [int(t) for t in re.findall(r"demo: registered %s at (\d+)" % USER,
                                                     log_text(self.path("kamailio.log")))]
            if any(t >= since for t in registered):
                greeted = len(signins)
                time.sleep(1)  # its presence and watches go first
                self.control(self.messages_ctrl, "message",
                             "Hello from the demo provider. Reply here and I will answer.")
            elif time.time() - since > 120:
                greeted = len(signins)

    @staticmethod
    def control(port, command, params):
        body = json.dumps({"command": command, "params": params, "token": "demo"}).encode()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                s.sendall(b"%d:%s," % (len(body), body))
                s.settimeout(2)
                s.recv(4096)
        except OSError:
            pass

    # ---- sound servers

    def start_pulseaudio(self, name, modules):
        """A private PulseAudio daemon in its own folder with `modules` after
        its socket's; the server address its clients use."""
        folder = self.path(name)
        os.makedirs(folder)
        socket_path = os.path.join(folder, "native")
        with open(os.path.join(folder, "pa.pa"), "w") as f:
            f.write("load-module module-native-protocol-unix socket=%s auth-anonymous=1\n" % socket_path)
            f.write(modules)
        env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder)
        env.pop("PULSE_SERVER", None)
        self.spawn(name, ["pulseaudio", "-n", "-F", os.path.join(folder, "pa.pa"), "--daemonize=no",
                          "--exit-idle-time=-1", "--use-pid-file=no"], folder, env=env)
        wait_for(lambda: os.path.exists(socket_path), 30, name)
        return "unix:" + socket_path

    def echo_sound_server(self):
        return self.start_pulseaudio("echo-pulse", "load-module module-null-sink sink_name=echo rate=48000 channels=2\n")

    def sound_server(self):
        """A sound server for the program when the session has none."""
        if subprocess.run(["pactl", "info"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return None
        return self.start_pulseaudio("pulse", "load-module module-null-sink sink_name=speaker rate=48000\n"
                                              "load-module module-null-sink sink_name=room rate=48000 channels=1\n"
                                              "load-module module-sine sink=room frequency=330\n"
                                              "load-module module-remap-source source_name=microphone master=room.monitor\n"
                                              "set-default-sink speaker\nset-default-source microphone\n")

    # ---- the whole

    def run(self):
        signal.signal(signal.SIGTERM, lambda *_: self.stopping.set())
        signal.signal(signal.SIGINT, lambda *_: self.stopping.set())
        with open(self.path("supervisor.pid"), "w") as f:
            f.write(str(os.getpid()))
        try:
            self.start_kamailio()
            self.start_portal()
            self.start_far_ends()
            pulse = self.sound_server()
            env = {"QUILLON_DEMO_PORTAL_HOST": "127.0.0.1:%d" % self.portal_port,
                   "QUILLON_DEMO_PORTAL_CA_FILE": self.path("portal", "ca.pem")}
            if pulse:
                env["PULSE_SERVER"] = pulse
            write_json(self.path("ready.json"), env)
            while not self.stopping.wait(0.5):
                if self.owner and not alive(self.owner):
                    break
        except Exception as e:  # reported to the one who waits for ready.json
            with open(self.path("failed"), "w") as f:
                f.write(str(e))
        finally:
            self.stop_all()

    def stop_all(self):
        # Last started first: the far ends unregister while kamailio still answers.
        for _, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for name in ("ready.json", "supervisor.pid"):
            try:
                os.remove(self.path(name))
            except OSError:
                pass


def running(state):
    """The running supervisor's pid, or None."""
    try:
        with open(os.path.join(state, "supervisor.pid")) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return None
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            if b"demo.py" not in f.read():
                return None
    except OSError:
        return None
    return pid if alive(pid) else None


def prepare_state(state):
    """Makes the state folder, private to this user."""
    os.makedirs(state, mode=0o700, exist_ok=True)
    info = os.lstat(state)
    if not os.path.isdir(state) or os.path.islink(state) or info.st_uid != os.getuid():
        raise SystemExit("demo: %s is not a folder of this user" % state)
    os.chmod(state, 0o700)


def start(args):
    prepare_state(args.state)
    ready = os.path.join(args.state, "ready.json")
    started = "0"
    if not (running(args.state) and read_json(ready)):
        if not running(args.state):  # else one still starting, waited for below
            kill_leftovers(args.state)  # of a demo whose supervisor was killed
            for entry in os.listdir(args.state):
                full = os.path.join(args.state, entry)
                shutil.rmtree(full) if os.path.isdir(full) and not os.path.islink(full) else os.remove(full)
            with open(os.path.join(args.state, "demo.log"), "ab") as log:
                command = [sys.executable, os.path.abspath(__file__), "serve", "--state", args.state]
                if args.owner:
                    command += ["--owner", str(args.owner)]
                subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                 start_new_session=True)
            started = "1"
        failed = os.path.join(args.state, "failed")
        wait_for(lambda: read_json(ready) or os.path.exists(failed), 90, "the demo provider")
        if os.path.exists(failed):
            raise SystemExit("demo: " + log_text(failed))
    for key, value in read_json(ready).items():
        print("%s=%s" % (key, value))
    print("QUILLON_DEMO_STARTED=" + started)


def stop(args):
    pid = running(args.state)
    if pid:
        os.kill(pid, signal.SIGTERM)
        end = time.monotonic() + 20
        while alive(pid) and time.monotonic() < end:
            time.sleep(0.05)
    kill_leftovers(args.state)


def kill_leftovers(state):
    """Whatever a supervisor left behind."""
    for child in read_json(os.path.join(state, "pids.json")) or []:
        try:  # a pid only while it is still one of the demo's (they run in its folder)
            ours = os.readlink("/proc/%d/cwd" % child).startswith(state + os.sep)
        except OSError:
            ours = False
        if ours and alive(child):
            try:
                os.kill(child, signal.SIGKILL)
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["start", "stop", "serve"])
    parser.add_argument("--state", required=True)
    parser.add_argument("--owner", type=int, default=0)
    args = parser.parse_args()
    args.state = os.path.abspath(args.state)
    if args.action == "start":
        start(args)
    elif args.action == "stop":
        stop(args)
    else:
        Demo(args.state, args.owner).run()


if __name__ == "__main__":
    main()
