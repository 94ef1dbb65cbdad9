// Parses every statement of a JSON file (an array of {origin, sql}) with node-sql-parser's TransactSQL
// grammar. Prints each statement that does not pass with the reason, then a count; the exit code is 1
// when any failed, 2 when the checker itself cannot work. Usage: node check_tsql.js <statements.json>
'use strict';
const fs = require('fs');
const path = require('path');

let Parser;
try {
    ({ Parser } = require(path.join(__dirname, 'node_modules', 'node-sql-parser')));
} catch (error) {
    console.log('node-sql-parser is not installed in ' + __dirname +
                ' (scripts/install-deps.sh runs "npm ci" there): ' + error.message);
    process.exit(2);
}

// The grammar is lenient where the other kinds' SQL differs from Transact-SQL: it accepts these, which
// Transact-SQL has not. They are looked for in the text outside string literals.
const notTransactSql = [
    [/\bTO_DATE\s*\(/i, "Oracle's TO_DATE"],
    [/\bNVL\s*\(/i, "Oracle's NVL"],
    [/\bSYSDATE\b/i, "Oracle's SYSDATE"],
    [/\bLIMIT\b/i, 'LIMIT'],
    [/::/, 'a :: cast'],
    [/\|\|/, '|| concatenation'],
];

const parser = new Parser();

// Why a statement is not Transact-SQL, or null.
function problem(sql) {
    try {
        parser.astify(sql, { database: 'TransactSQL' });
    } catch (error) {
        return error.message;
    }
    // SQL Server reads 'YYYY-MM-DD' as year-day-month for DATETIME under a login whose language sets
    // DATEFORMAT dmy; only the unseparated 'YYYYMMDD' (or an ODBC escape) reads the same everywhere.
    if (/'\d{4}-\d{2}-\d{2}(?:[ T][^']*)?'/.test(sql)) {
        return "a date literal 'YYYY-MM-DD' depends on the login's language";
    }
    const outsideLiterals = sql.replace(/'(?:[^']|'')*'/g, "''");
    for (const [pattern, name] of notTransactSql) {
        if (pattern.test(outsideLiterals)) {
            return name + ' is not Transact-SQL';
        }
    }
    return null;
}

// The checker must tell Transact-SQL from what is not.
const selfTest = [
    ["SELECT s.A, t.B FROM S s WITH (NOLOCK) , T t WITH (NOLOCK)   WHERE s.A = 'it''s || ::' ORDER BY s.A DESC", true],
    ['SELECT a FROM t WHERE (a = 1', false],
    ["SELECT a FROM t WHERE d > TO_DATE( '20240901', 'YYYYMMDD' )", false],
    ['SELECT a FROM t LIMIT 1', false],
    ["SELECT a FROM t WHERE d >= '2024-09-01'", false],
    ["SELECT a FROM t WHERE d >= '20240901' AND y = '2024-25'", true],
];
for (const [sql, valid] of selfTest) {
    if ((problem(sql) === null) !== valid) {
        console.log('the checker misjudges: ' + sql);
        process.exit(2);
    }
}

const statements = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
let failed = 0;
for (const statement of statements) {
    const reason = problem(statement.sql);
    if (reason !== null) {
        ++failed;
        console.log('not Transact-SQL (' + statement.origin + '):\n  ' + statement.sql + '\n  ' + reason);
    }
}
console.log(`${statements.length - failed} of ${statements.length} statements parse as Transact-SQL`);
process.exit(failed === 0 ? 0 : 1);
