#!/usr/bin/python3
"""seed_bench_mailbox.py MAILDIR N
Writes N realistic messages and, last, one 200 KB multipart message into MAILDIR/cur, named the
way Dovecot names its own files (…,S=<size>,W=<size with CRLF>, no ":2," suffix, LF line
endings), so that Dovecot never rescans or rewrites its lists while it is being measured."""
import os, random, sys, email.utils

md, n = sys.argv[1], int(sys.argv[2])
for sub in ("cur", "new", "tmp"):
    os.makedirs(os.path.join(md, sub), exist_ok=True)
rng = random.Random(7)
words = ("报告 会议 项目 进度 客户 合同 发票 邮件 周报 计划 预算 审批 team update review release build deploy "
         "invoice meeting schedule design budget approve roadmap quarter metrics").split()
base = 1700000000


def write(i, body):
    size = len(body)
    wsize = size + body.count(b"\n")
    name = f"{base + i}.M{i}P1.bench,S={size},W={wsize}"
    tmp = os.path.join(md, "tmp", name)
    with open(tmp, "wb") as f:
        f.write(body)
    os.utime(tmp, (base + i * 60, base + i * 60))
    os.rename(tmp, os.path.join(md, "cur", name))


for i in range(n):
    subject = " ".join(rng.choice(words) for _ in range(rng.randint(3, 8)))
    text = "\n".join(" ".join(rng.choice(words) for _ in range(12)) for _ in range(rng.randint(8, 30)))
    body = (f"From: sender{rng.randint(1, 400)}@example.com\nTo: user1@localhost\n"
            f"Cc: team{rng.randint(1, 20)}@example.com\nSubject: =?UTF-8?B?"
            + __import__("base64").b64encode(subject.encode()).decode()
            + f"?=\nDate: {email.utils.formatdate(base + i * 60)}\nMessage-ID: <bench-{i}@example.com>\n"
              "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n"
            + text + "\n").encode()
    write(i, body)

html = "<html><body>" + "".join(f"<p>段落 {k}: " + " ".join(rng.choice(words) for _ in range(20)) + "</p>\n"
                                  for k in range(900)) + "</body></html>"
plain = "\n".join(f"段落 {k}: " + " ".join(rng.choice(words) for _ in range(20)) for k in range(900))
big = ("From: big@example.com\nTo: user1@localhost\nSubject: 200 KB multipart\n"
       f"Date: {email.utils.formatdate(base + n * 60)}\nMessage-ID: <bench-big@example.com>\nMIME-Version: 1.0\n"
       "Content-Type: multipart/alternative; boundary=\"bb\"\n\n--bb\nContent-Type: text/plain; charset=UTF-8\n"
       "Content-Transfer-Encoding: 8bit\n\n" + plain + "\n--bb\nContent-Type: text/html; charset=UTF-8\n"
       "Content-Transfer-Encoding: 8bit\n\n" + html + "\n--bb--\n").encode()
write(n, big)
print(f"seeded {n + 1} messages; the last is {len(big)} bytes")
