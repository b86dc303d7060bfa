/*
 * Builds the SQL for the mail tables on either engine, and the PostgreSQL grant that lets the
 * upload server's role queue and mark receipt mail. Every statement uses "if not exists", so a
 * second run changes nothing.
 */
#include "central/mail_schema.h"

namespace qvx {

QStringList mailSchemaStatements(bool postgres)
{
    // On PostgreSQL bigserial makes the sequence qvx_receipt_mail_mail_id_seq that the grant
    // names; on SQLite an integer primary key is the rowid, numbered on insert.
    const QString id = postgres ? QStringLiteral("bigserial primary key") : QStringLiteral("integer primary key");
    QStringList s{
        QStringLiteral("create table if not exists qvx_reminder_sent (reminder_id ") + id +
            QStringLiteral(", cu_number integer not null, report_year integer not null, address text not null, "
                           "sent_at text not null, server_answer text)"),
        QStringLiteral("create index if not exists qvx_reminder_sent_charter on qvx_reminder_sent "
                       "(report_year, cu_number, sent_at)"),
        QStringLiteral("create table if not exists qvx_receipt_mail (mail_id ") + id +
            QStringLiteral(", version_id bigint not null, cu_number integer not null, report_date text not null, "
                           "address text not null, queued_at text not null, attempts integer not null default 0, "
                           "next_attempt_at text not null, last_error text, last_attempt_at text, sent_at text, "
                           "server_answer text)"),
        // The mail thread's one question: what is due and unsent.
        QStringLiteral("create index if not exists qvx_receipt_mail_due on qvx_receipt_mail (sent_at, "
                       "next_attempt_at)"),
    };
    return s;
}

QStringList receiptMailGrantStatements()
{
    // The role is looked up first, so a database without it skips the grants instead of failing;
    // usage on the sequence lets its inserts draw a mail_id, and no delete is granted.
    return {QStringLiteral(
            "do $$ begin "
            "if exists (select 1 from pg_catalog.pg_roles where rolname = 'qvx_upload_server') then "
            "grant select, insert, update on public.qvx_receipt_mail to qvx_upload_server; "
            "grant usage on sequence public.qvx_receipt_mail_mail_id_seq to qvx_upload_server; "
            "end if; end $$")};
}

} // namespace qvx
