#!/usr/bin/python3
"""A local cloud account service over HTTPS on 127.0.0.1, for tests and trials.

  account_service.py --cert server.pem --key server.key [--port 0] [--test-hooks]
                     [--users users.json] [--session-seconds 86400]

Prints "READY <port>" on stdout once it accepts connections, and nothing else, ever.

The five paths of the account API:
  POST   /api/account/login               {"username", "password", "login_purpose"}
  POST   /api/account/login/mfa           {"auth_challenge_id", "otp_code"}
  POST   /api/account/logout              bearer token, {}
  GET    /api/account/player-center/profile   bearer token
  GET|PATCH|DELETE /api/account/mail/sync     bearer token; PATCH {"revision", "changed_fields"}

Users (from --users, a JSON list, or added through the test hooks) are objects with "username",
"password", "email" and optionally "otp_code" (six digits: the account has a second factor),
"age_gate_required", "policy_update_required", "deletion_pending" and "sync_unavailable" (true).
Without --users the service knows two users for trying the app: "demo" / "corvane-demo" and
"demo2fa" / "corvane-demo" with the code "246810".

Five failed sign-ins of one user name within ten minutes refuse further attempts for a minute;
a second-factor challenge lives five minutes and allows five codes.

With --test-hooks, paths under /_test/ steer the service (never offered otherwise):
  POST /_test/reset                      forget users, sessions, documents, scripts, the log
  POST /_test/users      {user}          add or replace a user
  POST /_test/expire     {"username"}    every session of the user expires
  POST /_test/script     {answer}        the next request on answer["path"] gets this answer:
        "status" (200), "json" (a value), "body" (text, sent as is) or "body_hex" (bytes),
        "headers" {name: value},
        "delay" (seconds before the head), "chunks" (split the body in that many pieces) and
        "chunk_interval" (seconds between pieces)
  GET  /_test/log                        {"requests": [{"method", "path", "headers", "body",
                                          "session_user"}]}, oldest first
"""
import argparse
import json
import secrets
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOGIN = "/api/account/login"
MFA = "/api/account/login/mfa"
LOGOUT = "/api/account/logout"
PROFILE = "/api/account/player-center/profile"
SYNC = "/api/account/mail/sync"
PATHS = {LOGIN: {"POST"}, MFA: {"POST"}, LOGOUT: {"POST"}, PROFILE: {"GET"}, SYNC: {"GET", "PATCH", "DELETE"}}

MAX_BODY = 256 * 1024
FAILURE_LIMIT = 5
FAILURE_WINDOW = 600
LOCK_SECONDS = 60
CHALLENGE_SECONDS = 300
CHALLENGE_TRIES = 5

DEMO_USERS = [
    {"username": "demo", "password": "corvane-demo", "email": "demo@example.com"},
    {"username": "demo2fa", "password": "corvane-demo", "email": "second.factor@example.com", "otp_code": "246810"},
]


def now_ms():
    return int(time.time() * 1000)


def empty_snapshot():
    return {"revision": 0, "document": {"preferences": {}, "accounts": []}, "updated_at": 0, "deleted_at": 0,
            "field_times": {}}


class State:
    def __init__(self, users, session_seconds):
        self.lock = threading.Lock()
        self.session_seconds = session_seconds
        self.initial_users = users
        self.reset()

    def reset(self):
        self.users = {u["username"]: dict(u) for u in self.initial_users}
        self.sessions = {}      # token -> {"username", "expires"}
        self.challenges = {}    # id -> {"username", "expires", "tries"}
        self.failures = {}      # username -> [times]
        self.locked_until = {}  # username -> time
        self.documents = {}     # username -> snapshot
        self.scripts = {}       # path -> [answers]
        self.log = []

    def session_user(self, headers):
        value = headers.get("Authorization", "")
        if not value.startswith("Bearer "):
            return None
        session = self.sessions.get(value[len("Bearer "):])
        if session is None:
            return None
        if session["expires"] <= time.time():
            return None
        return session["username"]

    def rate_limited(self, username):
        return self.locked_until.get(username, 0) > time.time()

    def failed(self, username):
        t = time.time()
        recent = [f for f in self.failures.get(username, []) if f > t - FAILURE_WINDOW] + [t]
        self.failures[username] = recent
        if len(recent) >= FAILURE_LIMIT:
            self.locked_until[username] = t + LOCK_SECONDS
            self.failures[username] = []

    def open_session(self, user):
        token = secrets.token_urlsafe(48)
        self.sessions[token] = {"username": user["username"], "expires": time.time() + self.session_seconds}
        answer = {"ok": True, "session_token": token}
        for flag in ("age_gate_required", "policy_update_required"):
            if user.get(flag):
                answer[flag] = True
        return answer


def newest_time(field_times, path):
    """The latest stamp that holds for `path`: its own, or that of the whole hint it belongs to."""
    parts = path.split("/")
    times = [field_times.get(path, 0)]
    if len(parts) == 3:
        times.append(field_times.get("/".join(parts[:2]), 0))
    return max(times)


def apply_change(snapshot, path, change):
    """Applies one field change to the stored document; False when the path is not one."""
    parts = path.split("/")
    document = snapshot["document"]
    value = change.get("value")
    if len(parts) == 2 and parts[0] == "preferences":
        if value is None:
            return False
        document["preferences"][parts[1]] = value
        return True
    if parts[0] != "accounts" or len(parts) not in (2, 3):
        return False
    accounts = document["accounts"]
    index = next((i for i, a in enumerate(accounts) if a.get("local_mapping_id", "").lower() == parts[1].lower()), None)
    if len(parts) == 2:
        if value is None:
            if index is not None:
                accounts.pop(index)
            return True
        if not isinstance(value, dict):
            return False
        if index is None:
            accounts.append(value)
        else:
            accounts[index] = value
        return True
    if parts[2] not in ("display_name", "sort_order", "visual_color") or index is None:
        return False
    accounts[index][parts[2]] = value
    return True


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CorvaneAccountTest"
    sys_version = ""

    # The service writes nothing about the requests it serves.
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")

    def do_PATCH(self):
        self.serve("PATCH")

    def do_DELETE(self):
        self.serve("DELETE")

    def answer(self, status, value, headers=None, delay=0, chunks=1, interval=0, raw=None):
        body = raw if raw is not None else json.dumps(value).encode()
        if delay:
            time.sleep(delay)
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, text in (headers or {}).items():
            self.send_header(name, text)
        self.end_headers()
        self.wfile.flush()
        pieces = max(1, chunks)
        size = (len(body) + pieces - 1) // pieces if body else 0
        for i in range(pieces):
            if i and interval:
                time.sleep(interval)
            piece = body[i * size:(i + 1) * size]
            if piece:
                self.wfile.write(piece)
                self.wfile.flush()

    def error(self, status, code):
        self.answer(status, {"ok": False, "error": code})

    def serve(self, method):
        state = self.server.state
        path = self.path
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            self.close_connection = True
            return self.error(413, "payload_too_large")
        raw = self.rfile.read(length) if length else b""
        if path.startswith("/_test/"):
            if not self.server.test_hooks:
                return self.error(404, "not_found")
            return self.test_hook(method, path, raw)
        with state.lock:
            state.log.append({"method": method, "path": path, "headers": dict(self.headers.items()),
                              "body": raw.decode("utf-8", "replace"), "session_user": state.session_user(self.headers)})
            queued = state.scripts.get(path)
            script = queued.pop(0) if queued else None
        if script is not None:
            body = script["body"].encode() if "body" in script else None
            if "body_hex" in script:
                body = bytes.fromhex(script["body_hex"])
            return self.answer(script.get("status", 200), script.get("json"), script.get("headers"),
                               script.get("delay", 0), script.get("chunks", 1), script.get("chunk_interval", 0), body)
        if path not in PATHS:
            return self.error(404, "not_found")
        if method not in PATHS[path]:
            return self.error(405, "method_not_allowed")
        payload = None
        if raw:
            try:
                payload = json.loads(raw.decode("utf-8"))
            except ValueError:
                return self.error(400, "malformed_request")
        with state.lock:
            status, value = self.route(state, method, path, payload)
        self.answer(status, value)

    def route(self, state, method, path, payload):
        if path == LOGIN:
            return self.login(state, payload)
        if path == MFA:
            return self.mfa(state, payload)
        username = state.session_user(self.headers)
        if username is None or username not in state.users:
            return 401, {"ok": False, "error": "authentication_required"}
        user = state.users[username]
        if path == LOGOUT:
            token = self.headers["Authorization"][len("Bearer "):]
            state.sessions.pop(token, None)
            return 200, {"ok": True}
        if path == PROFILE:
            return 200, {"ok": True, "username": user["username"], "email": user.get("email", "")}
        return self.sync(state, user, method, payload)

    def login(self, state, payload):
        if not isinstance(payload, dict) or not isinstance(payload.get("username"), str) \
                or not isinstance(payload.get("password"), str) or payload.get("login_purpose") != "WEB_ACCOUNT_2FA":
            return 400, {"ok": False, "error": "malformed_request"}
        username = payload["username"]
        if state.rate_limited(username):
            return 429, {"ok": False, "error": "rate_limited"}
        user = state.users.get(username)
        if user is None or not secrets.compare_digest(user["password"].encode(), payload["password"].encode()):
            state.failed(username)
            return 401, {"ok": False, "error": "invalid_credentials"}
        if user.get("deletion_pending"):
            return 403, {"ok": False, "error": "deletion_pending"}
        if user.get("otp_code"):
            challenge = secrets.token_urlsafe(24)
            state.challenges[challenge] = {"username": username, "expires": time.time() + CHALLENGE_SECONDS,
                                           "tries": 0}
            return 200, {"ok": True, "status": "mfa_required", "challenge_id": challenge}
        return 200, state.open_session(user)

    def mfa(self, state, payload):
        if not isinstance(payload, dict) or not isinstance(payload.get("auth_challenge_id"), str) \
                or not isinstance(payload.get("otp_code"), str):
            return 400, {"ok": False, "error": "malformed_request"}
        challenge = state.challenges.get(payload["auth_challenge_id"])
        if challenge is None or challenge["expires"] <= time.time() or challenge["tries"] >= CHALLENGE_TRIES:
            state.challenges.pop(payload["auth_challenge_id"], None)
            return 401, {"ok": False, "error": "challenge_invalid"}
        user = state.users.get(challenge["username"])
        if state.rate_limited(challenge["username"]):
            return 429, {"ok": False, "error": "rate_limited"}
        if user is None or not secrets.compare_digest(user.get("otp_code", "").encode(), payload["otp_code"].encode()):
            challenge["tries"] += 1
            return 401, {"ok": False, "error": "otp_invalid"}
        del state.challenges[payload["auth_challenge_id"]]
        return 200, state.open_session(user)

    def sync(self, state, user, method, payload):
        if user.get("sync_unavailable"):
            return 404, {"ok": False, "error": "not_found"}
        snapshot = state.documents.setdefault(user["username"], empty_snapshot())
        if method == "PATCH":
            if not isinstance(payload, dict) or not isinstance(payload.get("revision"), int) \
                    or not isinstance(payload.get("changed_fields"), dict) or not payload["changed_fields"]:
                return 400, {"ok": False, "error": "malformed_request"}
            if payload["revision"] != snapshot["revision"]:
                return 409, {"ok": False, "error": "revision_conflict"}
            changed = json.loads(json.dumps(snapshot))
            for path, change in payload["changed_fields"].items():
                if not isinstance(change, dict) or not isinstance(change.get("updated_at"), int):
                    return 400, {"ok": False, "error": "invalid_change"}
                # Devices' changes meet by their stamps: one older than what the field holds
                # (or its whole hint) loses, whatever order the requests came in.
                if change["updated_at"] < newest_time(changed["field_times"], path):
                    continue
                if not apply_change(changed, path, change):
                    return 400, {"ok": False, "error": "invalid_change"}
                changed["field_times"][path] = change["updated_at"]
            changed["revision"] += 1
            changed["updated_at"] = now_ms()
            snapshot = state.documents[user["username"]] = changed
        elif method == "DELETE":
            deleted = empty_snapshot()
            deleted["revision"] = snapshot["revision"] + 1
            deleted["updated_at"] = deleted["deleted_at"] = now_ms()
            snapshot = state.documents[user["username"]] = deleted
        return 200, dict({"ok": True}, **snapshot)

    def test_hook(self, method, path, raw):
        state = self.server.state
        try:
            payload = json.loads(raw.decode("utf-8")) if raw else None
        except ValueError:
            return self.error(400, "malformed_request")
        with state.lock:
            if method == "POST" and path == "/_test/reset":
                state.reset()
            elif method == "POST" and path == "/_test/users" and isinstance(payload, dict):
                state.users[payload["username"]] = payload
            elif method == "POST" and path == "/_test/expire" and isinstance(payload, dict):
                for session in state.sessions.values():
                    if session["username"] == payload.get("username"):
                        session["expires"] = 0
            elif method == "POST" and path == "/_test/script" and isinstance(payload, dict):
                state.scripts.setdefault(payload["path"], []).append(payload)
            elif method == "GET" and path == "/_test/log":
                return self.answer(200, {"ok": True, "requests": state.log})
            else:
                return self.error(404, "not_found")
        self.answer(200, {"ok": True})


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that give up, refuse the certificate or drop the line are part of the tests.
        pass

    def get_request(self):
        connection, address = self.socket.accept()
        connection.settimeout(30)
        # The handshake runs in the request's own thread, so a silent client stalls nobody else.
        return self.tls.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--users")
    parser.add_argument("--session-seconds", type=float, default=86400)
    parser.add_argument("--test-hooks", action="store_true")
    options = parser.parse_args()
    users = DEMO_USERS
    if options.users:
        with open(options.users, encoding="utf-8") as f:
            users = json.load(f)
    server = Server(("127.0.0.1", options.port), Handler)
    server.tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    server.tls.load_cert_chain(options.cert, options.key)
    server.state = State(users, options.session_seconds)
    server.test_hooks = options.test_hooks
    print("READY %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
