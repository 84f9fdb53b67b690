#!/usr/bin/python3
"""demo_mailbox.py MAILDIR [N]
Fills a Maildir with N (default 300) made-up messages for trying the app by hand: Chinese, English
and Japanese; plain text, HTML only, and multipart with attachments; about a third unread and one
in twelve starred, dated over the last sixty days. The same N gives the same mailbox.
Run as the mail uid (e.g. via `setpriv --reuid=5000 --regid=5000 --clear-groups`)."""
import os, random, struct, sys, time, zlib
from email.message import EmailMessage
from email.utils import format_datetime, make_msgid
from datetime import datetime, timedelta, timezone

md = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 300
rng = random.Random(13)
to = "user1@localhost"

PEOPLE = {
    "zh": [("张伟", "zhang.wei@example.cn"), ("王芳", "wang.fang@example.cn"), ("李娜", "li.na@example.cn"),
           ("刘洋", "liu.yang@example.cn"), ("陈静", "chen.jing@example.cn"), ("栎川团队", "team@corvane.example")],
    "en": [("Emma Clarke", "emma@example.com"), ("Liam Patel", "liam.patel@example.org"),
           ("Olivia Brown", "olivia@example.net"), ("Noah Smith", "noah@example.com"),
           ("Build Robot", "ci@builds.example.com"), ("Newsletter", "news@weekly.example.org")],
    "ja": [("佐藤 花子", "hanako.sato@example.jp"), ("鈴木 一郎", "ichiro.suzuki@example.jp"),
           ("高橋 美咲", "misaki@example.jp"), ("田中 健", "ken.tanaka@example.jp")],
}
TOPICS = {
    "zh": [("下周项目评审会议安排", "大家好，\n\n下周三下午两点在三楼会议室进行项目评审，请提前准备好各自模块的进度说明。\n如有冲突请回复本邮件。\n\n谢谢！"),
           ("第三季度预算确认", "你好，\n\n附件是第三季度的预算草案，请在周五前确认各项支出，特别是差旅和设备采购部分。"),
           ("周末爬山活动报名", "各位同事：\n\n本周六组织去香山爬山，早上八点在公司门口集合，报名请在群里接龙。\n记得带水和防晒。"),
           ("关于新版本发布的说明", "新版本将在本月底发布，主要改进了离线搜索和邮件同步速度。\n测试中发现的问题请提交到缺陷列表。"),
           ("合同修改意见", "王经理您好，\n\n我们对合同第四条和第七条提出了修改意见，详见附件，请您审阅。"),
           ("午饭一起吗？", "楼下新开了一家兰州拉面，中午十二点一起去尝尝？"),
           ("服务器维护通知", "今晚十点至十二点进行服务器维护，期间邮件服务可能短暂中断，敬请谅解。"),
           ("请假申请", "李经理：\n\n我因家中有事，需要请假两天（下周一、周二），工作已交接给刘洋。\n\n此致\n敬礼")],
    "en": [("Quarterly report draft", "Hi team,\n\nThe first draft of the quarterly report is attached. Please add your sections by Thursday.\n\nThanks,\nEmma"),
           ("Lunch on Friday?", "Are you free for lunch on Friday? There is a new noodle place near the station."),
           ("Build #{n} passed", "All 1,284 tests passed in 6m 12s.\n\nChanges:\n- Faster incremental sync\n- Fix for long subjects in the list"),
           ("Your weekly digest", "Here is what happened this week: three new articles, one podcast and a short survey."),
           ("Re: Design review notes", "Thanks for the notes. I agree with moving the search field to the toolbar; the rest looks good."),
           ("Travel itinerary", "Your flight leaves at 09:40 from Terminal 2. Hotel check-in is from 15:00.\nSafe travels!"),
           ("Invoice {n}", "Please find invoice {n} attached. Payment is due within 30 days."),
           ("Meeting moved to 3 pm", "Quick note: today's sync moved from 2 pm to 3 pm, same room.")],
    "ja": [("来週の打ち合わせについて", "お疲れ様です。\n\n来週火曜日の打ち合わせは午後三時からに変更になりました。\nよろしくお願いいたします。"),
           ("資料送付のお願い", "いつもお世話になっております。\n\n先日の会議資料をお送りいただけますでしょうか。\nよろしくお願いいたします。"),
           ("新年会のお知らせ", "皆様\n\n来月十日に新年会を開催します。参加の可否を今週中にご連絡ください。"),
           ("見積書の件", "お世話になっております。\n\nご依頼の見積書を添付いたしましたので、ご確認ください。"),
           ("お礼", "先日はお忙しいところありがとうございました。大変勉強になりました。"),
           ("システム更新のお知らせ", "本日二十二時よりシステム更新を行います。作業中はログインできません。")],
}

def png(width=24, height=16):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    rows = b"".join(b"\x00" + b"".join(bytes((x * 10 % 256, y * 15 % 256, 180)) for x in range(width))
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

def html_of(text):
    paragraphs = "".join("<p>%s</p>" % p.replace("\n", "<br>") for p in text.split("\n\n"))
    return ("<html><head><style>p{font-family:sans-serif}</style></head><body>%s"
            "<p><b>—</b> <a href=\"https://example.com/\">example.com</a></p></body></html>" % paragraphs)

now = datetime.now(timezone.utc)
for sub in ("cur", "new", "tmp"):
    os.makedirs(os.path.join(md, sub), exist_ok=True)
stamps = sorted(now - timedelta(seconds=rng.randrange(60 * 86400)) for _ in range(n))
for i, when in enumerate(stamps):
    lang = rng.choices(["zh", "en", "ja"], weights=[5, 4, 3])[0]
    name, address = rng.choice(PEOPLE[lang])
    subject, body = rng.choice(TOPICS[lang])
    subject, body = subject.replace("{n}", str(1000 + i)), body.replace("{n}", str(1000 + i))
    m = EmailMessage()
    m["From"] = "%s <%s>" % (name, address)
    m["To"] = to
    m["Subject"] = subject
    m["Date"] = format_datetime(when.astimezone(timezone(timedelta(hours=8))))
    m["Message-ID"] = make_msgid(idstring="demo%d" % i, domain="demo.example")
    kind = rng.choices(["plain", "html", "alternative", "attachment"], weights=[5, 2, 2, 2])[0]
    if kind == "html":
        m.set_content(html_of(body), subtype="html")
    else:
        m.set_content(body)
        if kind == "alternative":
            m.add_alternative(html_of(body), subtype="html")
        elif kind == "attachment":
            choice = rng.randrange(3)
            if choice == 0:
                m.add_attachment(png(), maintype="image", subtype="png", filename="chart-%d.png" % i)
            elif choice == 1:
                rows = "\n".join("%d,%s,%d" % (k, rng.choice(["差旅", "设备", "Travel", "備品"]), rng.randrange(100, 9000))
                                 for k in range(1, 21))
                m.add_attachment(("id,item,amount\n" + rows + "\n").encode(), maintype="text", subtype="csv",
                                 filename="预算-%d.csv" % i)
            else:
                m.add_attachment(b"%PDF-1.4\n% demo\n" + bytes(rng.randrange(256) for _ in range(2048)),
                                 maintype="application", subtype="pdf", filename="資料-%d.pdf" % i)
    flags = ("F" if rng.random() < 1 / 12 else "") + ("" if rng.random() < 1 / 3 else "S")
    data = m.as_bytes(policy=m.policy.clone(linesep="\r\n"))
    stamp = int(when.timestamp())
    # Names sort in date order, so Dovecot's UIDs follow the dates.
    file = "%d.M%dP%dQ%d.demo,S=%d" % (stamp, i, os.getpid(), i, len(data))
    tmp = os.path.join(md, "tmp", file)
    with open(tmp, "wb") as f:
        f.write(data)
    os.utime(tmp, (stamp, stamp))  # INTERNALDATE
    os.rename(tmp, os.path.join(md, "cur", file + ":2," + flags))
print("wrote %d messages to %s" % (n, md))
