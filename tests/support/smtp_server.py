#!/usr/bin/python3
"""A mail server on loopback for the tests: aiosmtpd in three manners.

    smtp_server.py FOLDER MODE [PORT]

accept: takes every message and writes it to FOLDER as NNNN.json (the
        envelope, the subject, the body decoded from its transfer encoding,
        the raw message);
refuse: answers every recipient with 550, as a server that will not relay;
hang:   takes the connection and never says a word.

Prints "PORT n" on its first line once it listens (PORT 0 or none: a free
port), then runs until killed.
"""
import asyncio
import email
import email.policy
import json
import os
import socket
import sys

folder, mode = sys.argv[1], sys.argv[2]
port = int(sys.argv[3]) if len(sys.argv) > 3 else 0


class Store:
    def __init__(self):
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if mode == "refuse":
            return "550 5.7.1 Relaying denied"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        body = message.get_body(("plain",))
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "subject": str(message["subject"] or ""),
            "headers": [[k, str(v)] for k, v in message.items()],
            "body": body.get_content().replace("\r\n", "\n") if body is not None else "",
            "raw": raw.decode("utf-8", "replace"),
        }
        path = os.path.join(folder, "%04d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.rename(path + ".part", path)
        return "250 2.0.0 Message accepted for delivery"


async def main():
    loop = asyncio.get_running_loop()
    if mode == "hang":
        held = []

        async def silent(reader, writer):
            held.append(writer)
            await asyncio.Event().wait()

        server = await asyncio.start_server(silent, "127.0.0.1", port)
    else:
        from aiosmtpd.smtp import SMTP

        handler = Store()
        server = await loop.create_server(
            lambda: SMTP(handler, decode_data=False, hostname="mail.test", enable_SMTPUTF8=True),
            "127.0.0.1", port, family=socket.AF_INET, reuse_address=True)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
