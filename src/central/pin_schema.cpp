#include "central/pin_schema.h"

namespace qvx {

namespace {

// What every PIN function is created with: it runs with the owner's rights,
// so nothing it names may be found first in the caller's temporary schema.
const QString OwnerFunction = QStringLiteral(" security definer set search_path = pg_catalog, public, pg_temp as $$ ");

// The database's own clock in milliseconds since 1970. A function that
// records a time takes the earlier of the one given and this, so that no
// caller can record an unlock in the future.
const QString DatabaseNowMs = QStringLiteral("(extract(epoch from clock_timestamp()) * 1000)::bigint");

} // namespace

QStringList pinFunctionSignatures()
{
    return {QStringLiteral("public.qvx_pin_charter(integer)"), QStringLiteral("public.qvx_pin_failures(integer)"),
            QStringLiteral("public.qvx_pin_address(text, bigint, bigint, integer)"),
            QStringLiteral("public.qvx_pin_unlock(integer, bigint)"),
            QStringLiteral("public.qvx_pin_unlock_address(text, bigint, bigint)")};
}

QString pinPrivilegesBlock(const QString &condition)
{
    const QString functions = pinFunctionSignatures().join(QStringLiteral(", "));
    // A database whose schema predates the functions gets the grants when
    // init makes them.
    return QStringLiteral("do $$ declare r record; begin "
                          "if to_regprocedure('public.qvx_pin_charter(integer)') is null then return; end if; "
                          "for r in select s.login, s.qvx from public.staff s "
                          "join pg_catalog.pg_roles g on g.rolname = s.login "
                          "where g.rolname <> current_user and not g.rolsuper and (") +
           condition + QStringLiteral(") loop if r.qvx = 'A' then execute format('grant execute on function ") +
           functions + QStringLiteral(" to %I', r.login); else execute format('revoke execute on function ") +
           functions + QStringLiteral(" from %I', r.login); end if; end loop; end $$");
}

QStringList pinSchemaStatements(bool postgres)
{
    QStringList s;
    // The PINs the agency issued for Courio filings, as slow salted hashes
    // only. A charter's counts of wrong PINs start again when its PIN is
    // issued, when it is unlocked by hand and (toward the charter-wide
    // ceiling only) when the right PIN comes: those times are kept here, and
    // no wrong PIN is ever deleted to start a count again.
    s << QStringLiteral("create table if not exists cu_pin (CU_Number integer not null, pin_hash text not null, "
                        "issued_at bigint, unlocked_at bigint, matched_at bigint, primary key (CU_Number))");
    // Each wrong PIN keeps the address it came from and that address's
    // network, by which a client is counted: a stranger's guesses lock out
    // only the stranger's network, and how many charters one network may
    // guess at is limited. Kept in the database, not in a server, so several
    // upload servers share them. Rows made before the network was kept have
    // none: they count toward their charter's ceiling and no network's
    // limits, which look back half an hour at most.
    s << QStringLiteral("create table if not exists cu_pin_failure (CU_Number integer not null, failed_at bigint "
                        "not null, client text not null default '', network text not null default '')");
    s << QStringLiteral("create table if not exists cu_pin_address_unlock (network text not null primary key, "
                        "unlocked_at bigint not null)");
    if (postgres) { // SQLite gains them in addMissingColumns
        s << QStringLiteral("alter table cu_pin add column if not exists issued_at bigint, add column if not "
                            "exists unlocked_at bigint, add column if not exists matched_at bigint");
        s << QStringLiteral("alter table cu_pin_failure add column if not exists client text not null default '', "
                            "add column if not exists network text not null default ''");
    }
    s << QStringLiteral("create index if not exists cu_pin_failure_charter on cu_pin_failure (CU_Number, failed_at)");
    s << QStringLiteral("drop index if exists cu_pin_failure_client"); // counted by network now
    s << QStringLiteral("create index if not exists cu_pin_failure_network on cu_pin_failure (network, failed_at)");
    if (!postgres)
        return s;

    // What pin status reads: the charter's PIN times (never its hash), its
    // wrong PINs, and for one network its unlock and its wrong PINs for any
    // charter since the later of the window's start and that unlock (an
    // unlock later than now_ms does not count yet), with the time of the
    // nth newest of them, from which its lock's end follows.
    s << QStringLiteral("create or replace function public.qvx_pin_charter(n integer) returns table (pin_issued "
                        "boolean, issued bigint, unlocked bigint, matched bigint) language sql stable") +
             OwnerFunction +
             QStringLiteral("select p.cu_number is not null, p.issued_at, p.unlocked_at, p.matched_at "
                            "from public.cu030 c left join public.cu_pin p on p.cu_number = c.cu_number "
                            "where c.cu_number = n $$");
    s << QStringLiteral("create or replace function public.qvx_pin_failures(n integer) returns table (failed bigint, "
                        "address text, net text) language sql stable") +
             OwnerFunction +
             QStringLiteral("select f.failed_at, f.client, f.network from public.cu_pin_failure f "
                            "where f.cu_number = n order by f.failed_at desc $$");
    s << QStringLiteral("create or replace function public.qvx_pin_address(net text, now_ms bigint, window_ms "
                        "bigint, nth integer) returns table (unlocked bigint, wrong bigint, nth_at bigint) "
                        "language sql stable") +
             OwnerFunction +
             QStringLiteral("with u as (select max(a.unlocked_at) as at_ms from public.cu_pin_address_unlock a "
                            "where a.network = net), "
                            "s as (select greatest(now_ms - window_ms, coalesce((select u.at_ms from u where "
                            "u.at_ms <= now_ms), 0)) as since), "
                            "f as (select x.failed_at from public.cu_pin_failure x, s where x.network = net and "
                            "x.failed_at > s.since) "
                            "select (select u.at_ms from u), (select count(*) from f), (select f.failed_at from f "
                            "order by f.failed_at desc limit 1 offset greatest(nth - 1, 0)) $$");

    // What pin unlock does: a charter's counts start again now (its wrong
    // PINs stay on record), answering how many it had on record, or -1 when
    // it has no PIN; a network's count of wrong PINs for any charter starts
    // again now, the charters' own counts unchanged, answering how many of
    // the window it had. Unlocks a day old bear on nothing any more.
    s << QStringLiteral("create or replace function public.qvx_pin_unlock(n integer, at_ms bigint) returns integer "
                        "language plpgsql volatile") +
             OwnerFunction + QStringLiteral("declare t bigint := least(at_ms, ") + DatabaseNowMs +
             QStringLiteral("); c integer; begin "
                            "update public.cu_pin set unlocked_at = t where cu_number = n; "
                            "if not found then return -1; end if; "
                            "select count(*) into c from public.cu_pin_failure where cu_number = n and failed_at <= t; "
                            "return c; end $$");
    s << QStringLiteral("create or replace function public.qvx_pin_unlock_address(net text, at_ms bigint, window_ms "
                        "bigint) returns integer language plpgsql volatile") +
             OwnerFunction + QStringLiteral("declare t bigint := least(at_ms, ") + DatabaseNowMs +
             QStringLiteral("); c integer; begin "
                            "delete from public.cu_pin_address_unlock where unlocked_at < t - 86400000; "
                            "insert into public.cu_pin_address_unlock (network, unlocked_at) values (net, t) "
                            "on conflict (network) do update set unlocked_at = excluded.unlocked_at; "
                            "select count(*) into c from public.cu_pin_failure where network = net and "
                            "failed_at > t - window_ms and failed_at <= t; "
                            "return c; end $$");
    for (const QString &function : pinFunctionSignatures())
        s << QStringLiteral("revoke all on function ") + function + QStringLiteral(" from public");
    // Staff of access level A may call them, and nobody else: the right
    // follows each staff row here and in addStaffMember.
    s << pinPrivilegesBlock(QStringLiteral("true"));
    return s;
}

} // namespace qvx
