#include "motor.h"

#include "dinero.h"
#include "global.h"
#include "entorno.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

using motor::DefCampo;
using motor::DefIndice;
using motor::DefTabla;
using motor::TipoCampo;

namespace {

class Motor : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PruebasEnPostgreSQL())
            servidor = std::make_unique<BasePostgreSQLDePrueba>();
        bd = motor::BaseDeDatos::crear(servidor ? servidor->conexion : dir.filePath(QStringLiteral("m.db")));
        bd->crearTabla(DefTabla{QStringLiteral("Padre"),
                                {DefCampo{QStringLiteral("Numero"), TipoCampo::Largo, 0, {}},
                                 DefCampo{QStringLiteral("Nombre"), TipoCampo::Texto, 20, {}},
                                 DefCampo{QStringLiteral("Fecha"), TipoCampo::Fecha, 0, {}},
                                 DefCampo{QStringLiteral("Activo"), TipoCampo::Booleano, 0, {}}},
                                {DefIndice{QStringLiteral("Numero"), true, true, {QStringLiteral("Numero")}},
                                 DefIndice{QStringLiteral("Nombre"), false, false, {QStringLiteral("Nombre")}}}});
        bd->crearTabla(DefTabla{QStringLiteral("Hijo"),
                                {DefCampo{QStringLiteral("Numero"), TipoCampo::Largo, 0, {}},
                                 DefCampo{QStringLiteral("Linea"), TipoCampo::Entero, 0, {}},
                                 DefCampo{QStringLiteral("Cantidad"), TipoCampo::Largo, 0, {}},
                                 DefCampo{QStringLiteral("Descuento"), TipoCampo::Simple, 0, {}}},
                                {DefIndice{QStringLiteral("Numero"), true, true, {QStringLiteral("Numero"), QStringLiteral("Linea")}}}});
        bd->ejecutar(QStringLiteral("insert into Padre (Numero, Nombre) values (1, 'UNO')"));
        bd->ejecutar(QStringLiteral("insert into Padre (Numero, Nombre) values (2, 'DOS')"));
        bd->ejecutar(QStringLiteral("insert into Hijo (Numero, Linea) values (1, 1)"));
        bd->ejecutar(QStringLiteral("insert into Hijo (Numero, Linea) values (1, 2)"));
    }

    void relacionar(bool cascadaBorrar)
    {
        bd->crearRelacion(motor::DefRelacion{QStringLiteral("relPrueba"), QStringLiteral("Padre"), QStringLiteral("Hijo"),
                                             {{QStringLiteral("Numero"), QStringLiteral("Numero")}}, true, cascadaBorrar});
    }

    long cuenta(const QString& sql) { return static_cast<long>(bd->valorUnico(sql).aEntero()); }

    QTemporaryDir dir;
    std::unique_ptr<BasePostgreSQLDePrueba> servidor;
    std::unique_ptr<motor::BaseDeDatos> bd;
};

TEST_F(Motor, CascadeDeleteAndUpdateCarryTheChildren)
{
    relacionar(true);
    EXPECT_TRUE(bd->existeRelacion(QStringLiteral("relPrueba")));
    EXPECT_EQ(bd->ejecutar(QStringLiteral("update Padre set Numero=10 where Numero=1")), 1);
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Hijo where Numero=10")), 2);
    EXPECT_EQ(bd->ejecutar(QStringLiteral("delete from Padre where Numero=10")), 1);
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Hijo")), 0);
}

TEST_F(Motor, ParentWithChildrenCannotGoWithoutCascade)
{
    relacionar(false);
    try {
        bd->ejecutar(QStringLiteral("delete from Padre where Numero=1"));
        FAIL() << "the delete should have been refused";
    } catch (const motor::Error& e) {
        EXPECT_EQ(e.codigo(), motor::ErrRegistrosRelacionados);
    }
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre")), 2);
    EXPECT_EQ(bd->ejecutar(QStringLiteral("delete from Padre where Numero=2")), 1);  // no children
}

TEST_F(Motor, ChildNeedsItsParent)
{
    relacionar(true);
    try {
        bd->ejecutar(QStringLiteral("insert into Hijo (Numero, Linea) values (99, 1)"));
        FAIL();
    } catch (const motor::Error& e) {
        EXPECT_EQ(e.codigo(), motor::ErrFaltaRegistroRelacionado);
    }
    EXPECT_THROW(bd->ejecutar(QStringLiteral("update Hijo set Numero=98 where Numero=1")), motor::Error);
    EXPECT_EQ(bd->ejecutar(QStringLiteral("insert into Hijo (Numero, Linea) values (null, 1)")), 1);  // null is not checked
    bd->eliminarRelacion(QStringLiteral("relPrueba"));
    EXPECT_FALSE(bd->existeRelacion(QStringLiteral("relPrueba")));
    EXPECT_EQ(bd->ejecutar(QStringLiteral("insert into Hijo (Numero, Linea) values (99, 1)")), 1);
    try {
        bd->eliminarRelacion(QStringLiteral("relPrueba"));
        FAIL();
    } catch (const motor::Error& e) {
        EXPECT_EQ(e.codigo(), motor::ErrNoEncontradoEnColeccion);
    }
}

// Thousands of children at once (the server takes them by COPY): one without its parent
// refuses them all, with the same error as a single row; all with their parents go in.
TEST_F(Motor, ABigBatchOfChildrenIsCheckedWhole)
{
    relacionar(true);
    auto rechazo = [](const std::function<void()>& escribir) {
        try {
            escribir();
        } catch (const motor::Error& e) {
            return e.codigo();
        }
        return 0;
    };
    const size_t n = 1200;  // over what the server is sent by COPY
    // Sent as it is converted, or as it was made ready before.
    auto lote = [&](qint64 ajeno, bool preparada) {
        motor::BaseDeDatos::Transaccion t(*bd);
        motor::BaseDeDatos::Insercion alta(*bd, QStringLiteral("Hijo"), {QStringLiteral("Numero"), QStringLiteral("Linea"),
                                                                         QStringLiteral("Cantidad"), QStringLiteral("Descuento")});
        std::vector<std::vector<Valor>> filas;
        for (size_t i = 0; i < n; ++i)
            filas.push_back({alta.convertir(0, Valor(i == n - 5 ? ajeno : qint64{2})), alta.convertir(1, Valor(static_cast<qint64>(i + 1))),
                             alta.convertir(2, Valor(qint64{3})), alta.convertir(3, Valor(0.5))});
        // The check changes no row: what was written is known without reading it back.
        EXPECT_TRUE(alta.comoSeLee(filas.front()));
        const QByteArray copia = preparada ? alta.copia(filas) : QByteArray();
        EXPECT_EQ(copia.isEmpty(), !preparada || !bd->esPostgreSQL());
        alta.insertar(filas, copia);
        t.commit();
    };
    for (const bool preparada : {false, true}) {
        EXPECT_EQ(rechazo([&] { lote(77, preparada); }), motor::ErrFaltaRegistroRelacionado);
        EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Hijo where Numero=2")), 0);
        EXPECT_EQ(rechazo([&] { lote(1, preparada); }), 0);
        EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Hijo")), static_cast<long>(n) + 2);
        EXPECT_EQ(cuenta(QStringLiteral("select sum(Cantidad) from Hijo where Numero=2 and Descuento=0.5")), 3 * static_cast<long>(n - 1));
        EXPECT_EQ(bd->ejecutar(QStringLiteral("delete from Hijo where Numero=2 or Linea=") + QString::number(n - 4)), static_cast<long>(n));
    }
    EXPECT_EQ(bd->ejecutar(QStringLiteral("insert into Hijo (Numero, Linea) values (2, 1)")), 1);
    EXPECT_EQ(bd->ejecutar(QStringLiteral("delete from Padre where Numero=2")), 1);
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Hijo")), 2);
}

TEST_F(Motor, DeclaredTypesAreHonoured)
{
    motor::Recordset rs = bd->abrirRecordset(QStringLiteral("select * from Hijo where Numero=1 order by Linea"));
    ASSERT_TRUE(rs.actualizable());
    rs.edit();
    rs.fijar(QStringLiteral("Cantidad"), Valor(3000000000.0));  // does not fit in 32 bits
    EXPECT_THROW(rs.update(), motor::Error);
    rs.cancelUpdate();
    rs.edit();
    rs.fijar(QStringLiteral("Linea"), Valor(qint64(40000)));  // 16 bits
    EXPECT_THROW(rs.update(), motor::Error);
    rs.cancelUpdate();
    rs.edit();
    rs.fijar(QStringLiteral("Descuento"), Valor(0.1));
    rs.fijar(QStringLiteral("Cantidad"), Valor(2.5));  // rounds as an integer field does
    rs.update();
    EXPECT_EQ(rs[QStringLiteral("Descuento")].aNumero(), static_cast<double>(0.1f));
    EXPECT_EQ(rs[QStringLiteral("Cantidad")].aEntero(), 2);
    // Plain SQL meets the same rules.
    EXPECT_THROW(bd->ejecutar(QStringLiteral("update Hijo set Cantidad=4294967296")), motor::Error);
    EXPECT_THROW(bd->ejecutar(QStringLiteral("update Padre set Nombre='VEINTIUNA LETRAS JUSTAS' where Numero=1")), motor::Error);
    EXPECT_THROW(bd->ejecutar(QStringLiteral("insert into Padre (Numero) values (1)")), motor::Error);
}

TEST_F(Motor, RecordsetAddsEditsAndDeletes)
{
    motor::Recordset rs = bd->abrirRecordset(QStringLiteral("select * from Padre where Numero >= 1 order by Numero"));
    EXPECT_EQ(rs.recordCount(), 2);
    rs.addNew();
    rs.fijar(QStringLiteral("Numero"), 3);
    rs.fijar(QStringLiteral("Nombre"), QStringLiteral("O'Ñu €\\"));
    rs.fijar(QStringLiteral("Fecha"), QDate(2024, 3, 1));
    rs.fijar(QStringLiteral("Activo"), true);
    rs.update();
    motor::Recordset otra = bd->abrirRecordset(QStringLiteral("select * from Padre where Numero=3"));
    ASSERT_FALSE(otra.eof());
    EXPECT_EQ(otra[QStringLiteral("nombre")].aTexto(), QStringLiteral("O'Ñu €\\"));  // field names without case
    EXPECT_EQ(otra[QStringLiteral("Fecha")].tipo(), Valor::Tipo::Fecha);
    EXPECT_EQ(otra[QStringLiteral("Fecha")].aFecha(), QDate(2024, 3, 1));
    EXPECT_EQ(otra[QStringLiteral("Activo")].tipo(), Valor::Tipo::Booleano);
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre where Fecha = '2024-03-01'")), 1);

    rs.moveFirst();
    rs.remove();
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre where Numero=1")), 0);
    EXPECT_FALSE(bd->abrirRecordset(QStringLiteral("select count(*) from Padre")).actualizable());
}

// A recordset changes the very row it read, or says that it cannot: another connection that
// deleted the row, or on a server wrote a newer version of it (or a new row where the deleted one
// was), leaves the write refused in Spanish, never done to nothing or to another row.
TEST_F(Motor, ARecordsetRefusesToWriteARowAnotherConnectionChangedOrDeleted)
{
    struct Caso {
        const char* nombre;
        bool porNombre;  // a table recordset, rather than a query's
        bool borrar;     // remove() rather than edit and update()
        std::function<void(motor::BaseDeDatos&)> otra;
        bool soloServidor;
    };
    const std::vector<Caso> casos = {
        {"borrada, se cambia", false, false, [](motor::BaseDeDatos& o) { o.ejecutar(QStringLiteral("delete from Padre where Numero=1")); }, false},
        {"borrada, se borra", true, true, [](motor::BaseDeDatos& o) { o.ejecutar(QStringLiteral("delete from Padre where Numero=1")); }, false},
        {"cambiada, se cambia", true, false,
         [](motor::BaseDeDatos& o) { o.ejecutar(QStringLiteral("update Padre set Nombre='OTRO' where Numero=1")); }, true},
        {"cambiada, se borra", false, true,
         [](motor::BaseDeDatos& o) { o.ejecutar(QStringLiteral("update Padre set Nombre='OTRO' where Numero=1")); }, true},
        // The deleted row's place is taken by a new one once the server has cleaned it up.
        {"otra fila en su sitio", false, false,
         [](motor::BaseDeDatos& o) {
             const QString sitio = o.valorUnico(QStringLiteral("select ctid from Padre where Numero=1")).aTexto();
             o.ejecutar(QStringLiteral("delete from Padre where Numero=1"));
             o.ejecutarNativo(QStringLiteral("VACUUM padre"));
             o.ejecutar(QStringLiteral("insert into Padre (Numero, Nombre) values (7, 'SIETE')"));
             ASSERT_EQ(o.valorUnico(QStringLiteral("select ctid from Padre where Numero=7")).aTexto(), sitio);
         },
         true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        if (c.soloServidor && !servidor)
            continue;
        bd->ejecutar(QStringLiteral("delete from Padre"));
        if (servidor)
            bd->ejecutarNativo(QStringLiteral("VACUUM padre"));
        bd->ejecutar(QStringLiteral("insert into Padre (Numero, Nombre) values (1, 'UNO')"));
        bd->ejecutar(QStringLiteral("insert into Padre (Numero, Nombre) values (2, 'DOS')"));
        motor::Recordset rs = c.porNombre ? bd->abrirRecordset(QStringLiteral("Padre"))
                                          : bd->abrirRecordset(QStringLiteral("select * from Padre where Numero=1"));
        ASSERT_EQ(rs[QStringLiteral("Numero")].aEntero(), 1);
        motor::BaseDeDatos otra(servidor ? servidor->conexion : dir.filePath(QStringLiteral("m.db")));
        c.otra(otra);
        if (HasFatalFailure())
            return;
        const long antes = cuenta(QStringLiteral("select count(*) from Padre where Nombre='CAMBIADO'"));
        try {
            if (c.borrar) {
                rs.remove();
            } else {
                rs.edit();
                rs.fijar(QStringLiteral("Nombre"), QStringLiteral("CAMBIADO"));
                rs.update();
            }
            FAIL() << "the write should have been refused";
        } catch (const motor::Error& e) {
            EXPECT_EQ(e.codigo(), motor::ErrRegistroCambiado);
            EXPECT_EQ(motor::TextoParaUsuario(e), e.mensaje());
            EXPECT_TRUE(e.mensaje().startsWith(QStringLiteral("Otro puesto ha cambiado o borrado"))) << e.mensaje().toStdString();
        }
        EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre where Nombre='CAMBIADO'")), antes);
        EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre")), otra.valorUnico(QStringLiteral("select count(*) from Padre")).aEntero());
        EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre where Numero=2")), 1);
    }
}

// Its own writes the recordset follows, also where each is a new version of the row: the same
// row edited again, then removed, with or without a transaction around.
TEST_F(Motor, ARecordsetWritesTheSameRowAgainAfterItsOwnWrites)
{
    for (const bool enTransaccion : {false, true}) {
        SCOPED_TRACE(enTransaccion ? "en transacción" : "suelta");
        std::optional<motor::BaseDeDatos::Transaccion> t;
        if (enTransaccion)
            t.emplace(*bd);
        motor::Recordset rs = bd->abrirRecordset(QStringLiteral("select * from Padre where Numero >= 1 order by Numero"));
        for (const char* nombre : {"PRIMERO", "SEGUNDO"}) {
            rs.edit();
            rs.fijar(QStringLiteral("Nombre"), QString::fromLatin1(nombre));
            rs.update();
            EXPECT_EQ(rs[QStringLiteral("Nombre")].aTexto(), QString::fromLatin1(nombre));
        }
        EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre where Nombre='SEGUNDO'")), 1);
        rs.addNew();
        rs.fijar(QStringLiteral("Numero"), 5);
        rs.update();
        rs.moveFirst();
        rs.remove();
        rs.moveNext();
        rs.edit();  // an edit with nothing to write finds its row
        rs.update();
        EXPECT_EQ(rs[QStringLiteral("Numero")].aEntero(), 2);
        if (t)
            t->commit();
        EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre where Numero=1")), 0);
        EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre where Numero=5")), 1);
        bd->ejecutar(QStringLiteral("delete from Padre where Numero=5"));
        bd->ejecutar(QStringLiteral("insert into Padre (Numero, Nombre) values (1, 'UNO')"));
    }
}

TEST_F(Motor, TableRecordsetSeeksOnItsIndex)
{
    bd->ejecutar(QStringLiteral("insert into Padre (Numero, Nombre) values (3, 'garcia')"));
    bd->ejecutar(QStringLiteral("insert into Padre (Numero, Nombre) values (4, 'GARCIA LOPEZ')"));
    motor::Recordset rs = bd->abrirRecordset(QStringLiteral("Padre"));
    rs.setIndex(QStringLiteral("Nombre"));
    rs.seek(QStringLiteral(">="), {QStringLiteral("GARCIA L")});
    ASSERT_FALSE(rs.noMatch());
    EXPECT_EQ(rs[QStringLiteral("Numero")].aEntero(), 4);
    rs.seek(QStringLiteral("="), {QStringLiteral("GARCIA")});  // texts compare without case
    ASSERT_FALSE(rs.noMatch());
    EXPECT_EQ(rs[QStringLiteral("Numero")].aEntero(), 3);
    rs.moveNext();
    EXPECT_EQ(rs[QStringLiteral("Numero")].aEntero(), 4);
    rs.seek(QStringLiteral(">="), {QStringLiteral("ZZZ")});
    EXPECT_TRUE(rs.noMatch());
    EXPECT_THROW(rs.setIndex(QStringLiteral("NoExiste")), motor::Error);
}

TEST_F(Motor, ErrorsCarryTheirCodes)
{
    try {
        bd->anadirCampo(QStringLiteral("Padre"), DefCampo{QStringLiteral("nombre"), TipoCampo::Texto, 5, {}});
        FAIL();
    } catch (const motor::Error& e) {
        EXPECT_EQ(e.codigo(), motor::ErrCampoExiste);
    }
    try {
        bd->ejecutar(QStringLiteral("select * from NoHay"));
        FAIL();
    } catch (const motor::Error& e) {
        EXPECT_EQ(e.codigo(), motor::ErrTablaNoExiste);
        EXPECT_FALSE(e.sql().isEmpty());
    }
    EXPECT_EQ(bd->ejecutar(QStringLiteral("delete from Padre where Numero=77")), 0);
}

// Whatever the engine refuses reaches the user in Spanish, saying what to do; its own English
// stays in what() for the logs.
TEST_F(Motor, EveryEngineRefusalIsToldInSpanishWithWhatToDo)
{
    struct Caso {
        const char* sql;
        QStringList dice;
    };
    const bool pg = bd->esPostgreSQL();
    std::vector<Caso> casos;
    if (pg) {
        // The server does not name the field of a number or a text that does not fit.
        casos = {
            {"UPDATE \"Hijo\" SET \"Linea\" = 40000", {"no cabe en su campo", "Corríjalo"}},
            {"INSERT INTO \"Padre\" (\"Numero\", \"Nombre\") VALUES (9, 'UN NOMBRE DE MAS DE VEINTE')", {"no cabe en su campo"}},
            {"UPDATE \"Padre\" SET \"Activo\" = 7", {"Sí o No"}},
        };
    } else {
        bd->ejecutarNativo(QStringLiteral("CREATE TABLE relleno (x BLOB)"));
        casos = {
            {"UPDATE \"Hijo\" SET \"Linea\" = 40000", {"«Linea»", "de -32.768 a 32.767", "Corríjalo"}},
            {"INSERT INTO \"Padre\" (\"Numero\", \"Nombre\") VALUES (9, 'UN NOMBRE DE MAS DE VEINTE')",
             {"«Nombre»", "hasta 20 caracteres"}},
            {"UPDATE \"Padre\" SET \"Activo\" = 7", {"«Activo»", "Sí o No"}},
        };
    }
    casos.push_back({"INSERT INTO \"Padre\" (\"Numero\") VALUES (1)", {"Ya hay un registro", "Cambie el número"}});
    casos.push_back({"SELECT * FROM NoHay", {"no existe la tabla «NoHay»", "avise al responsable"}});
    casos.push_back({"SELECT Falta FROM Padre", {"no existe la columna «Falta»"}});
    if (!pg)  // two pages more than the file has: the disk is "full" at once
        casos.push_back({"INSERT INTO relleno VALUES (zeroblob(200000))", {"disco", "lleno", "Libere espacio"}});
    casos.push_back({"DELETE FROM \"Hijo\"", {"No hay permiso para escribir", "Pida permiso"}});  // last: the base goes read-only
    for (const Caso& c : casos) {
        const QString sql = QString::fromUtf8(c.sql);
        if (sql.contains(QLatin1String("relleno"))) {
            const qint64 paginas = bd->valorUnico(QStringLiteral("PRAGMA page_count")).aEntero();
            bd->ejecutarNativo(QStringLiteral("PRAGMA max_page_count = %1").arg(paginas + 2));
        }
        if (sql.startsWith(QLatin1String("DELETE")))
            bd->ejecutarNativo(pg ? QStringLiteral("SET default_transaction_read_only = on") : QStringLiteral("PRAGMA query_only = 1"));
        try {
            bd->ejecutarNativo(sql);
            ADD_FAILURE() << c.sql << " was accepted";
        } catch (const motor::Error& e) {
            const QString texto = motor::TextoParaUsuario(e);
            for (const QString& parte : c.dice)
                EXPECT_TRUE(texto.contains(parte)) << c.sql << "\n" << texto.toStdString();
            for (const char* ingles : {"constraint", "violates", "relation", "value", "does not exist", "syntax", "failed",
                                       "database", "disk", "no such", "attempt"})
                EXPECT_FALSE(texto.contains(QLatin1String(ingles), Qt::CaseInsensitive)) << texto.toStdString();
            EXPECT_FALSE(e.textoMotor().isEmpty());
        }
    }
}

// The server ends the session (restarted, the network dropped) in the middle of a save: the
// statement says so in Spanish, nothing of the save stays, and the next statement connects again.
TEST_F(Motor, ALostConnectionIsToldAndTheNextStatementConnectsAgain)
{
    if (!bd->esPostgreSQL())
        GTEST_SKIP() << "a server's connection";
    motor::BaseDeDatos otra(servidor->conexion);
    const qint64 sesion = bd->valorUnico(QStringLiteral("SELECT pg_backend_pid()")).aEntero();
    {
        motor::BaseDeDatos::Transaccion t(*bd);
        bd->ejecutar(QStringLiteral("delete from Hijo"));
        otra.valorUnico(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(sesion));
        try {
            bd->ejecutar(QStringLiteral("delete from Padre where Numero=2"));
            t.commit();
            ADD_FAILURE() << "the save went on without its connection";
        } catch (const motor::Error& e) {
            EXPECT_TRUE(motor::TextoParaUsuario(e).contains(QStringLiteral("No hay conexión con el servidor")))
                << qPrintable(motor::TextoParaUsuario(e));
            EXPECT_FALSE(motor::EsRechazo(e));
        }
    }
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Hijo")), 2);
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre")), 2);
    EXPECT_NE(bd->valorUnico(QStringLiteral("SELECT pg_backend_pid()")).aEntero(), sesion);
}

// A query being stepped and other statements on the same connection between its rows: a write,
// a transaction begun and committed, another query, a reset one. Every row still comes, in
// order, and the connection is free afterwards; outside a transaction it is not in one.
TEST_F(Motor, AQueryHalfReadLeavesTheConnectionToOtherStatements)
{
    motor::BaseDeDatos::Insercion alta(*bd, QStringLiteral("Padre"), {QStringLiteral("Numero"), QStringLiteral("Nombre")});
    for (qint64 n = 10; n < 2010; ++n)
        alta.insertar({Valor(n), Valor(QStringLiteral("N%1").arg(n))});
    const std::vector<std::function<void()>> entre{
        [&] { bd->ejecutar(QStringLiteral("update Padre set Nombre='X' where Numero=2")); },
        [&] {
            motor::BaseDeDatos::Transaccion t(*bd);
            bd->ejecutar(QStringLiteral("insert into Hijo (Numero, Linea) values (2, 7)"));
            t.commit();
        },
        [&] { EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Hijo")), 3); },
        [&] {
            motor::BaseDeDatos::Sentencia& otra = bd->preparar(QStringLiteral("select Numero from Padre where Numero > 100 order by Numero desc"));
            EXPECT_TRUE(otra.paso());
            otra.reiniciar();
        },
    };
    for (size_t caso = 0; caso < entre.size(); ++caso) {
        SCOPED_TRACE(caso);
        motor::BaseDeDatos::Sentencia& s = bd->preparar(QStringLiteral("select Numero, Nombre from Padre where Numero >= ? order by Numero"));
        s.vincular({Valor(qint64{10})});
        qint64 esperado = 10;
        for (; s.paso(); ++esperado) {
            ASSERT_EQ(s.columna(0).aEntero(), esperado);
            ASSERT_EQ(s.columna(1).aTexto(), QStringLiteral("N%1").arg(esperado));
            if (esperado == 12) {
                EXPECT_FALSE(bd->enTransaccion());
                entre[caso]();
            }
        }
        EXPECT_EQ(esperado, 2010);
        s.reiniciar();
    }
    // Let go half-read: the connection takes the next statement at once.
    motor::BaseDeDatos::Sentencia& s = bd->preparar(QStringLiteral("select Numero from Padre order by Numero"));
    s.vincular({});
    ASSERT_TRUE(s.paso());
    s.reiniciar();
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre")), 2002);
}

// A query that fails on one of its rows (here a division by zero) says so by then, and the
// connection goes on.
TEST_F(Motor, AQueryFailingHalfWayIsToldAtThatRowAndTheConnectionGoesOn)
{
    motor::BaseDeDatos::Insercion alta(*bd, QStringLiteral("Padre"), {QStringLiteral("Numero"), QStringLiteral("Nombre")});
    for (qint64 n = 10; n < 3010; ++n)
        alta.insertar({Valor(n), Valor(QStringLiteral("N"))});
    // SQLite divides by zero into a null: the fault is the server's own.
    const QString sql = bd->esPostgreSQL() ? QStringLiteral("select Numero, 1 / (Numero - 3000) from Padre where Numero >= 10 order by Numero")
                                           : QStringLiteral("select Numero, abs(-9223372036854775807 - (Numero / 3000)) from Padre "
                                                            "where Numero >= 10 order by Numero");
    motor::BaseDeDatos::Sentencia& s = bd->preparar(sql);
    s.vincular({});
    qint64 filas = 0;
    try {
        while (s.paso())
            ++filas;
        ADD_FAILURE() << "the failure was not told";
    } catch (const motor::Error&) {
    }
    EXPECT_LT(filas, 2991);
    s.reiniciar();
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre")), 3002);
    bd->ejecutar(QStringLiteral("delete from Padre where Numero >= 10"));
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre")), 2);
}

// The first rows of a long query are there before the server has the last.
TEST_F(Motor, AQuerysFirstRowsComeBeforeItsLast)
{
    if (!bd->esPostgreSQL())
        GTEST_SKIP() << "a file's rows are read as they are stepped";
    using Reloj = std::chrono::steady_clock;
    motor::BaseDeDatos::Sentencia& s = bd->preparar(QStringLiteral(
        "select i, case when i = 2000 then pg_sleep(3)::text else repeat('x', 200) end from generate_series(1, 2000) as g(i)"));
    s.vincular({});
    ASSERT_TRUE(s.paso());
    const auto primera = Reloj::now();
    int filas = 1;
    while (s.paso())
        ++filas;
    EXPECT_EQ(filas, 2000);
    EXPECT_GT(Reloj::now() - primera, std::chrono::milliseconds(2000)) << "the first row waited for the last";
}

// A connection reading listings gets its first rows where the server, planning for the last
// row, would sort every row before the first: here the filter reaches a slow row at the end of
// the index, and a plan that reads everything first waits for it. Another statement halfway
// through, a write too, gets the connection; the rows come whole and in order all the same.
TEST_F(Motor, AListingConnectionGetsItsFirstRowsBeforeTheServerHasReadEveryRow)
{
    if (!bd->esPostgreSQL())
        GTEST_SKIP() << "a file's rows are read as they are stepped";
    using Reloj = std::chrono::steady_clock;
    motor::BaseDeDatos::Insercion alta(*bd, QStringLiteral("Padre"), {QStringLiteral("Numero"), QStringLiteral("Nombre")});
    for (qint64 n = 10; n < 20010; ++n)
        alta.insertar({Valor(n), Valor(QStringLiteral("N%1").arg(n))});
    bd->ejecutarNativo(QStringLiteral("ANALYZE Padre"));
    const QString filtro = QStringLiteral("length(Nombre) * Numero % 97 = 5");
    const qint64 todas = cuenta(QStringLiteral("select count(*) from Padre where ") + filtro);
    bd->planearPrimerasFilas(true);
    motor::BaseDeDatos::Sentencia& s = bd->preparar(QStringLiteral("select Numero from Padre where %1 and "
                                                                   "(Numero < 20009 or pg_sleep(1) is not null) order by Numero")
                                                        .arg(filtro));
    s.vincular({});
    const auto antes = Reloj::now();
    ASSERT_TRUE(s.paso());
    EXPECT_LT(Reloj::now() - antes, std::chrono::milliseconds(700)) << "the first row waited for every row";
    qint64 filas = 1, anterior = s.columna(0).aEntero();
    while (s.paso()) {
        ASSERT_GT(s.columna(0).aEntero(), anterior);
        anterior = s.columna(0).aEntero();
        if (++filas == 100) {
            EXPECT_FALSE(bd->enTransaccion());
            bd->ejecutar(QStringLiteral("update Padre set Nombre = 'otro' where Numero = 1"));
        }
    }
    s.reiniciar();
    EXPECT_EQ(filas, todas);
    // Let go halfway, and a query that fails: the connection is free for the next statement.
    s.vincular({});
    ASSERT_TRUE(s.paso());
    s.reiniciar();
    motor::BaseDeDatos::Sentencia& mala = bd->preparar(QStringLiteral("select 1 / (Numero - 15000) from Padre order by Numero"));
    mala.vincular({});
    EXPECT_THROW(while (mala.paso()) {}, motor::Error);
    mala.reiniciar();
    EXPECT_FALSE(bd->enTransaccion());
    bd->ejecutar(QStringLiteral("delete from Padre where Numero >= 10"));
    EXPECT_EQ(cuenta(QStringLiteral("select Nombre = 'otro' from Padre where Numero = 1")), 1);
}

// A query's columns are known before it runs: asking for them does not run it (a listing asks
// first, and its query may take seconds), and it still tells its fault when stepped.
TEST_F(Motor, AQuerysColumnsAreKnownBeforeItRuns)
{
    motor::BaseDeDatos::Sentencia& s = bd->preparar(QStringLiteral("select Numero as n, 1 / (Numero - 1) as x from Padre order by Numero"));
    ASSERT_EQ(s.columnas(), 2);
    EXPECT_EQ(s.nombreColumna(0), QStringLiteral("n"));
    EXPECT_EQ(s.nombreColumna(1), QStringLiteral("x"));
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre")), 2);
    s.vincular({});
    if (bd->esPostgreSQL()) {
        EXPECT_THROW(while (s.paso()) {}, motor::Error);
        // Nor is a query compiled for seconds before its first row.
        EXPECT_EQ(bd->valorUnico(QStringLiteral("select current_setting('jit')")).aTexto(), QStringLiteral("off"));
    }
    s.reiniciar();
}

TEST_F(Motor, TransactionRollsBackUnlessCommitted)
{
    {
        motor::BaseDeDatos::Transaccion t(*bd);
        bd->ejecutar(QStringLiteral("delete from Hijo"));
        {
            motor::BaseDeDatos::Transaccion interior(*bd);
            bd->ejecutar(QStringLiteral("delete from Padre"));
        }  // the inner part alone is undone
        EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre")), 2);
        EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Hijo")), 0);
    }
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Hijo")), 2);
    {
        motor::BaseDeDatos::Transaccion t(*bd);
        bd->ejecutar(QStringLiteral("delete from Hijo"));
        t.commit();
    }
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Hijo")), 0);
}

// The same exact half-up cents from the server's SQL functions as from the program's own.
TEST_F(Motor, MoneyFunctionsGiveTheProgramsCents)
{
    const double euros[] = {0,     22.425,          -22.425, 0.005,    -0.005,    1.015,      -1.015,    2.675,          -2.675,
                            -0.01, 1e9 + 0.125,     -7.5e-7, 5e-7,     -5e-7,     123456.785, 0.1 + 0.2, 9.007e9 + 0.005, -9.007e9 - 0.005,
                            9.1e9, -9.1e9 - 0.125, 1e15,    -1e15 - 0.5};
    for (double e : euros)
        EXPECT_EQ(bd->valorUnico(QStringLiteral("SELECT centimos(%1)").arg(e, 0, 'g', 17)).aEntero(), Centimos(e)) << e;
    // Whole and fractional rates, amounts on both sides of where the server changes its arithmetic.
    const float tasas[] = {0, 21, 10, 4, -21, 5.2f, 1.4f, 0.5f, 33.333f, -5.2f, 100, 1e-12f, 2.5e8f, 16777215, 16777216, 3e7f};
    const qint64 centimos[] = {0, 1, 5, 250, 2243, -2243, -5, 999999, 1234567891234LL, 68719476735LL, -68719476736LL};
    for (float t : tasas) {
        for (qint64 c : centimos) {
            EXPECT_EQ(bd->valorUnico(QStringLiteral("SELECT porcentaje(%1, %2)").arg(c).arg(static_cast<double>(t), 0, 'g', 17)).aEntero(),
                      PorcentajeDe(c, t))
                << c << " " << t;
            for (float b : {2.5f, 0.0f, 3.0f, -16777215.0f, 16777216.0f})
                EXPECT_EQ(bd->valorUnico(QStringLiteral("SELECT tras_descuentos(%1, %2, %3)")
                                             .arg(c)
                                             .arg(static_cast<double>(t), 0, 'g', 17)
                                             .arg(static_cast<double>(b), 0, 'g', 17))
                              .aEntero(),
                          TrasDescuentos(c, t, b))
                    << c << " " << t << " " << b;
        }
    }
    // Any number, and (on the server) a line's own column types, which have a function of their own.
    const QString linea[] = {QStringLiteral("SELECT centimos_linea(%1, %2, %3)"),
                             QStringLiteral("SELECT centimos_linea(CAST(%1 AS integer), CAST(%2 AS integer), CAST(%3 AS smallint))")};
    for (int cada : {0, 1, 2, 3, -1})
        for (qint64 precio : {1495LL, -1495LL, 50LL, 1073741823LL, 1073741824LL, -2147483648LL, 3000000000LL})
            for (qint64 cantidad : {1LL, 5LL, 1500LL, -1500LL, 333LL, -1LL, -50LL, 1073741823LL, -1073741824LL, 2147483647LL})
                for (const QString& sql : linea)
                    if ((precio >= INT32_MIN && precio <= INT32_MAX) || !sql.contains(QLatin1String("CAST")))
                        EXPECT_EQ(bd->valorUnico(sql.arg(precio).arg(cantidad).arg(cada)).aEntero(),
                                  ImporteLineaCentimos(precio, cantidad, static_cast<qint16>(cada)))
                            << qPrintable(sql.arg(precio).arg(cantidad).arg(cada));
    for (const QString& sql : {QStringLiteral("SELECT centimos(NULL)"), QStringLiteral("SELECT centimos_linea(CAST(NULL AS integer), 5, CAST(1 AS smallint))"),
                               QStringLiteral("SELECT centimos_linea(CAST(5 AS integer), 5, CAST(NULL AS smallint))"),
                               QStringLiteral("SELECT centimos_linea(5, 5, NULL)")})
        EXPECT_TRUE(bd->valorUnico(sql).esNulo()) << qPrintable(sql);
    // A price or quantity with a fraction counts its whole part, as the program reads it.
    EXPECT_EQ(bd->valorUnico(QStringLiteral("SELECT centimos_linea(1495.9, -333.7, 0)")).aEntero(), ImporteLineaCentimos(1495, -333, 0));
    EXPECT_TRUE(bd->valorUnico(QStringLiteral("SELECT porcentaje(NULL, 21)")).esNulo());
}

// A database whose money functions an older version installed gets the current ones when a
// station connects, and the views that use them keep working.
TEST_F(Motor, OlderMoneyFunctionsAreReplacedOnConnecting)
{
    if (!bd->esPostgreSQL())
        GTEST_SKIP() << "las funciones de dinero de SQLite son del programa";
    bd->ejecutarNativo(QStringLiteral("CREATE VIEW con_iva AS SELECT porcentaje(Cantidad, 21) AS iva FROM Hijo"));
    bd->ejecutarNativo(QStringLiteral("UPDATE Hijo SET Cantidad = 2243"));
    bd->ejecutarNativo(QStringLiteral("CREATE OR REPLACE FUNCTION porcentaje(c numeric, t double precision) RETURNS bigint "
                                      "LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT -1::bigint $$"));
    bd->ejecutarNativo(QStringLiteral("COMMENT ON FUNCTION porcentaje(numeric, double precision) IS NULL"));
    const QString ruta = bd->ruta();
    bd.reset();
    motor::BaseDeDatos otra(ruta);
    EXPECT_EQ(otra.valorUnico(QStringLiteral("SELECT min(iva) FROM con_iva")).aEntero(), PorcentajeDe(2243, 21));
    EXPECT_EQ(otra.valorUnico(QStringLiteral("SELECT tras_descuentos(2243, 21, 2.5)")).aEntero(), TrasDescuentos(2243, 21, 2.5f));
}

// A server that is not there, a database that does not exist: said in Spanish, at once.
TEST(AbrirServidor, ConnectionFailuresAreToldInSpanish)
{
    if (!PruebasEnPostgreSQL())
        GTEST_SKIP() << "sin servidor PostgreSQL de pruebas (QUENZA_PRUEBAS_POSTGRESQL=1 dentro de pg_virtualenv)";
    const struct {
        QString destino;
        QString dice;
    } casos[] = {
        {QStringLiteral("host=127.0.0.1 port=1 dbname=kv740 connect_timeout=2"), QStringLiteral("No hay conexión con el servidor")},
        {QStringLiteral("dbname=quenza_no_existe"), QStringLiteral("no existe la base de datos")},
        {QStringLiteral("postgresql:///quenza_no_existe"), QStringLiteral("no existe la base de datos")},
    };
    for (const auto& c : casos) {
        EXPECT_TRUE(motor::EsConexionPostgreSQL(c.destino));
        try {
            motor::BaseDeDatos bd(c.destino);
            ADD_FAILURE() << qPrintable(c.destino);
        } catch (const motor::Error& e) {
            EXPECT_TRUE(motor::TextoParaUsuario(e).contains(c.dice)) << qPrintable(motor::TextoParaUsuario(e));
        }
    }
    EXPECT_FALSE(motor::EsConexionPostgreSQL(QStringLiteral("/datos/kv740.db")));
}

// A password someone wrote into the connection never reaches the screen or the terminal.
TEST(AbrirServidor, AConnectionIsShownWithoutItsPassword)
{
    const std::pair<QString, QString> casos[] = {
        {QStringLiteral("postgresql://tienda:s3cr3t@servidor:5432/kv740"), QStringLiteral("postgresql://tienda@servidor:5432/kv740")},
        {QStringLiteral("postgres://tienda@servidor/kv740?password=s3cr3t&sslmode=require"),
         QStringLiteral("postgres://tienda@servidor/kv740?sslmode=require")},
        {QStringLiteral("postgresql://servidor/kv740?sslmode=require&password=s3cr3t"), QStringLiteral("postgresql://servidor/kv740?sslmode=require")},
        {QStringLiteral("host=servidor password = 's3 cr\\'3t' dbname=kv740"), QStringLiteral("host=servidor dbname=kv740")},
        {QStringLiteral("password=s3cr3t host=servidor"), QStringLiteral("host=servidor")},
        {QStringLiteral("/datos/kv740.db"), QStringLiteral("/datos/kv740.db")},
    };
    for (const auto& [escrita, mostrada] : casos)
        EXPECT_EQ(motor::ConexionParaMostrar(escrita), mostrada);
    EXPECT_FALSE(motor::EsConexionPostgreSQL(QStringLiteral("C:\\KV740\\kv740.db")));
}

// The server wants a password and neither ~/.pgpass nor PGPASSWORD has it: the program with a
// window asks (a wrong one again, a cancel ends it), and what the user gave serves the rest of the
// run; without anyone to ask, the error says where to put it.
TEST(AbrirServidor, APasswordTheServerWantsIsAskedAndKeptForTheRun)
{
    if (!ServidorConContrasena())
        GTEST_SKIP() << "sin servidor PostgreSQL de pruebas con contraseña (pg_virtualenv da una en PGPASSWORD)";
    AplicacionDePrueba();  // the user is asked on the application's own thread only
    const QString clave = qEnvironmentVariable("PGPASSWORD");
    BasePostgreSQLDePrueba base, otra;
    SinContrasenaConocida sin;
    std::vector<motor::PeticionContrasena> peticiones;
    std::deque<std::optional<QString>> respuestas;
    auto responder = [&](std::deque<std::optional<QString>> r) {
        peticiones.clear();
        respuestas = std::move(r);
        motor::PedirContrasena = [&](const motor::PeticionContrasena& p) {
            peticiones.push_back(p);
            const auto dada = respuestas.empty() ? std::nullopt : respuestas.front();
            if (!respuestas.empty())
                respuestas.pop_front();
            return dada;
        };
    };

    const struct {
        const char* caso;
        std::optional<std::deque<std::optional<QString>>> respuestas;  // none: nobody to ask
        size_t preguntas;
        QString dice;
    } fallos[] = {
        {"nadie a quien preguntar", std::nullopt, 0, QStringLiteral("PGPASSWORD")},
        {"cancelada tras una mala", {{QStringLiteral("mala"), std::nullopt}}, 2, QStringLiteral("No se ha escrito la contraseña")},
        {"tres veces mal", {{QStringLiteral("mala"), QString(), QStringLiteral("otra")}}, 3, QStringLiteral("no acepta el usuario o la contraseña")},
    };
    for (const auto& f : fallos) {
        SCOPED_TRACE(f.caso);
        responder(f.respuestas.value_or(std::deque<std::optional<QString>>{}));
        if (!f.respuestas)
            motor::PedirContrasena = nullptr;
        try {
            motor::BaseDeDatos bd(base.conexion);
            ADD_FAILURE() << "connected";
        } catch (const motor::Error& e) {
            EXPECT_TRUE(motor::TextoParaUsuario(e).contains(f.dice)) << qPrintable(motor::TextoParaUsuario(e));
            EXPECT_TRUE(MotivoErrorBaseDatos(base.conexion, e.codigoSqlite(), e.mensaje()).contains(f.dice, Qt::CaseInsensitive));
        }
        ASSERT_EQ(peticiones.size(), f.preguntas);
        for (size_t i = 0; i < peticiones.size(); ++i) {
            EXPECT_EQ(peticiones[i].usuario, qEnvironmentVariable("PGUSER"));
            EXPECT_EQ(peticiones[i].servidor, QStringLiteral("localhost:") + qEnvironmentVariable("PGPORT"));
            EXPECT_EQ(peticiones[i].motivo.isEmpty(), i == 0) << i;
        }
    }

    // A wrong one, then the right one: connected, and not asked again for another database on
    // the server nor when the session is lost and made again.
    responder({QStringLiteral("mala"), clave});
    motor::BaseDeDatos bd(base.conexion);
    motor::BaseDeDatos segunda(otra.conexion);
    const qint64 sesion = bd.valorUnico(QStringLiteral("SELECT pg_backend_pid()")).aEntero();
    segunda.valorUnico(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(sesion));
    try {
        bd.valorUnico(QStringLiteral("SELECT 1"));  // finds the session gone
    } catch (const motor::Error&) {
    }
    EXPECT_NE(bd.valorUnico(QStringLiteral("SELECT pg_backend_pid()")).aEntero(), sesion);
    EXPECT_EQ(peticiones.size(), 2u);
    motor::OlvidarContrasenas();
    responder({clave});
    motor::BaseDeDatos tercera(base.conexion);
    EXPECT_EQ(peticiones.size(), 1u);
}

TEST(AbrirBase, RefusesWhatIsNotAUsableDatabase)
{
    QTemporaryDir dir;
    EXPECT_THROW(motor::BaseDeDatos(dir.filePath(QStringLiteral("no-existe.db"))), motor::Error);
    EXPECT_THROW(motor::BaseDeDatos{QString()}, motor::Error);
    const QString texto = dir.filePath(QStringLiteral("texto.db"));
    {
        QFile f(texto);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    try {
        motor::BaseDeDatos bd(texto);
        FAIL();
    } catch (const motor::Error& e) {
        EXPECT_EQ(e.codigo(), motor::ErrFormatoNoReconocido);
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("no-existe.db"))));  // never created
}

TEST(AbrirBase, AWriterBusyElsewhereNeitherStopsOpeningNorHangsAWrite)
{
    SOLO_SQLITE("the file's write lock");
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("l.db"));
    auto otra = motor::BaseDeDatos::crear(ruta);
    otra->ejecutarNativo(QStringLiteral("CREATE TABLE t (x)"));
    otra->ejecutarNativo(QStringLiteral("BEGIN EXCLUSIVE"));
    otra->ejecutarNativo(QStringLiteral("INSERT INTO t VALUES (1)"));
    // Another station in the middle of a save: a reader starts and reads at once.
    motor::BaseDeDatos bd(ruta);
    EXPECT_EQ(bd.valorUnico(QStringLiteral("select count(*) from t")).aEntero(), 0);
    bd.fijarEspera(50);
    try {
        bd.ejecutarNativo(QStringLiteral("INSERT INTO t VALUES (2)"));
        FAIL();
    } catch (const motor::Error& e) {
        EXPECT_EQ(e.codigo(), motor::ErrNoSePuedeAbrir);
        EXPECT_TRUE(motor::TextoParaUsuario(e).contains(QStringLiteral("ocupada")));
    }
    otra->ejecutarNativo(QStringLiteral("ROLLBACK"));
}

// Another station lets the write lock go for a moment only, as a batch does between two
// invoices, and then holds it for long: a waiting write takes that gap. (The gap falls between
// two tries of a wait that sleeps longer and longer, as SQLite's own does.)
TEST(AbrirBase, AWaitingWriteTakesAShortGapInAnotherStationsLock)
{
    SOLO_SQLITE("the file's write lock");
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("l.db"));
    motor::BaseDeDatos::crear(ruta)->ejecutarNativo(QStringLiteral("CREATE TABLE t (x)"));
    motor::BaseDeDatos bd(ruta);
    using Reloj = std::chrono::steady_clock;
    std::atomic<bool> tomado{false};
    std::atomic<Reloj::rep> inicio{0};
    std::thread otro([&] {
        motor::BaseDeDatos o(ruta);
        o.ejecutarNativo(QStringLiteral("BEGIN IMMEDIATE"));
        tomado = true;
        while (inicio == 0)
            std::this_thread::yield();
        const Reloj::time_point t0{Reloj::duration(inicio.load())};
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(250));
        o.ejecutarNativo(QStringLiteral("COMMIT"));
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(320));
        o.ejecutarNativo(QStringLiteral("BEGIN IMMEDIATE"));
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(1200));
        o.ejecutarNativo(QStringLiteral("COMMIT"));
    });
    while (!tomado)
        std::this_thread::yield();
    const Reloj::time_point t0 = Reloj::now();
    inicio = t0.time_since_epoch().count();
    bd.ejecutarNativo(QStringLiteral("INSERT INTO t VALUES (1)"));
    const auto espera = std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - t0).count();
    otro.join();
    EXPECT_LT(espera, 1000);
    EXPECT_GE(espera, 245);
}

// Folders named "red" are reported as network folders for as long as it lives.
struct RedFingida {
    RedFingida()
    {
        motor::FijarDetectorRed([this](const QString& carpeta) {
            preguntadas << carpeta;
            return QFileInfo(carpeta).fileName() == QLatin1String("red");
        });
    }
    ~RedFingida() { motor::FijarDetectorRed({}); }
    QStringList preguntadas;
};

QString Diario(motor::BaseDeDatos& bd) { return bd.valorUnico(QStringLiteral("PRAGMA journal_mode")).aTexto(); }

TEST(DiarioEnRed, ANetworkFolderGetsTheRollbackJournalAndALocalOneWriteAheadLogging)
{
    SOLO_SQLITE("the journal of a file in a network folder");
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("red")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("local")));
    const QString enRed = dir.filePath(QStringLiteral("red/kv740.db"));
    const QString local = dir.filePath(QStringLiteral("local/kv740.db"));
    RedFingida red;
    auto nueva = motor::BaseDeDatos::crear(enRed);
    EXPECT_TRUE(nueva->enRed());
    EXPECT_EQ(Diario(*nueva), QStringLiteral("delete"));
    EXPECT_TRUE(red.preguntadas.contains(QFileInfo(enRed).absolutePath()));
    nueva->ejecutarNativo(QStringLiteral("CREATE TABLE t (x)"));
    nueva.reset();
    auto enLocal = motor::BaseDeDatos::crear(local);
    EXPECT_FALSE(enLocal->enRed());
    EXPECT_EQ(Diario(*enLocal), QStringLiteral("wal"));
    enLocal->ejecutarNativo(QStringLiteral("CREATE TABLE t (x)"));
    enLocal.reset();

    // A database left in write-ahead logging by a PC that saw the folder as its own is taken
    // back to the rollback journal when it is opened over the network, and keeps its rows.
    ASSERT_TRUE(QFile::copy(local, dir.filePath(QStringLiteral("red/copia.db"))));
    {
        motor::BaseDeDatos bd(dir.filePath(QStringLiteral("red/copia.db")));
        EXPECT_EQ(Diario(bd), QStringLiteral("delete"));
        bd.ejecutarNativo(QStringLiteral("INSERT INTO t VALUES (1)"));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("red/copia.db-wal"))));
    }
    motor::BaseDeDatos otra(dir.filePath(QStringLiteral("red/copia.db")));
    EXPECT_EQ(otra.valorUnico(QStringLiteral("SELECT count(*) FROM t")).aEntero(), 1);
}

TEST(DiarioEnRed, AnotherProgramStillInWriteAheadLoggingKeepsANetworkOpenOut)
{
    SOLO_SQLITE("the journal of a file in a network folder");
    // Two PCs in write-ahead logging over the network would corrupt the file: refused instead.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("red")));
    const QString ruta = dir.filePath(QStringLiteral("red/kv740.db"));
    motor::FijarDetectorRed([](const QString&) { return false; });
    auto local = motor::BaseDeDatos::crear(ruta);
    local->ejecutarNativo(QStringLiteral("CREATE TABLE t (x)"));
    ASSERT_EQ(Diario(*local), QStringLiteral("wal"));
    RedFingida red;
    try {
        motor::BaseDeDatos bd(ruta);
        FAIL() << "opened beside a connection in write-ahead logging";
    } catch (const motor::Error& e) {
        EXPECT_EQ(e.codigo(), motor::ErrNoSePuedeAbrir);
        EXPECT_TRUE(e.mensaje().contains(QStringLiteral("carpeta de red"))) << e.mensaje().toStdString();
    }
    local.reset();
    motor::BaseDeDatos bd(ruta);
    EXPECT_EQ(Diario(bd), QStringLiteral("delete"));
}

TEST(DiarioEnRed, ALocalFolderIsNotANetworkOne)
{
    QTemporaryDir dir;
    EXPECT_FALSE(motor::CarpetaEnRed(dir.path()));
    EXPECT_FALSE(motor::CarpetaEnRed(dir.filePath(QStringLiteral("no-existe"))));
}

TEST(Interrumpir, StopsALongQueryFromAnotherThread)
{
    QTemporaryDir dir;
    std::unique_ptr<BasePostgreSQLDePrueba> servidor;
    if (PruebasEnPostgreSQL())
        servidor = std::make_unique<BasePostgreSQLDePrueba>();
    auto bd = motor::BaseDeDatos::crear(servidor ? servidor->conexion : dir.filePath(QStringLiteral("i.db")));
    std::atomic<bool> cortada{false};
    std::thread hilo([&] {
        try {
            bd->valorUnico(QStringLiteral("with recursive s(i) as (select 1 union all select i + 1 from s where i < 2000000000) "
                                          "select count(*) from s"));
        } catch (const motor::Error&) {
            cortada = true;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto inicio = std::chrono::steady_clock::now();
    bd->interrumpir();
    hilo.join();
    EXPECT_TRUE(cortada);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2));
}

}  // namespace

// A batch inside a transaction is stored whole or not at all: a refused row undoes the rows
// before it and leaves the transaction going, with what it wrote before the batch.
TEST_F(Motor, ABatchInATransactionIsStoredWholeOrNotAtAll)
{
    motor::BaseDeDatos::Insercion alta(*bd, QStringLiteral("Padre"), {QStringLiteral("Numero"), QStringLiteral("Nombre")});
    const auto fila = [](qint64 n) { return std::vector<Valor>{Valor(n), Valor(QStringLiteral("N%1").arg(n))}; };
    {
        motor::BaseDeDatos::Transaccion t(*bd);
        alta.insertar(fila(5));
        EXPECT_THROW(alta.insertar(std::vector<std::vector<Valor>>{fila(10), fila(11), fila(1), fila(12)}), motor::Error);  // 1 is there already
        alta.insertar(std::vector<std::vector<Valor>>{fila(20), fila(21), fila(22)});
        t.commit();
    }
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre where Numero between 10 and 12")), 0);
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre where Numero in (5, 20, 21, 22)")), 4);
    // Outside a transaction each row stands alone, as every write does there.
    EXPECT_THROW(alta.insertar(std::vector<std::vector<Valor>>{fila(30), fila(2), fila(31)}), motor::Error);
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre where Numero in (30, 31)")), 1);
}

// Inside a transaction rows go in blocks of whatever size is left, or all at once on the
// server: every row arrives once, in its place, with the same values a row written alone gets
// (texts with tabs, line breaks and backslashes, nulls, dates), and one refused row, wherever it
// falls, leaves none of the batch.
TEST_F(Motor, ABatchOfAnySizeInATransactionStoresEveryRowOnce)
{
    const QStringList campos{QStringLiteral("Numero"), QStringLiteral("Nombre"), QStringLiteral("Fecha"), QStringLiteral("Activo")};
    motor::BaseDeDatos::Insercion alta(*bd, QStringLiteral("Padre"), campos);
    const std::vector<Valor> nombres{Valor(QStringLiteral("N")), Valor(QStringLiteral("a\tb\\c\nd\re\\N")),
                                     Valor(QStringLiteral("Ñandú «€» 'x'")), Valor(), Valor(QString())};
    const std::vector<Valor> fechas{Valor(), Valor(QDate(2024, 2, 29)), Valor(QDateTime(QDate(2024, 3, 1), QTime(10, 5, 7)))};
    const std::vector<Valor> activos{Valor(true), Valor(false), Valor()};
    const auto filas = [&](qint64 desde, size_t n) {
        std::vector<std::vector<Valor>> r;
        for (size_t i = 0; i < n; ++i)
            r.push_back({alta.convertir(0, Valor(desde + static_cast<qint64>(i))), alta.convertir(1, nombres[i % nombres.size()]),
                         alta.convertir(2, fechas[i % fechas.size()]), alta.convertir(3, activos[i % activos.size()])});
        return r;
    };
    const auto leidas = [&](qint64 desde, size_t n) {
        QStringList r;
        motor::Recordset rs = bd->abrirRecordset(QStringLiteral("select Nombre, Fecha, Activo from Padre where Numero between %1 and %2 "
                                                                "order by Numero")
                                                     .arg(desde)
                                                     .arg(desde + static_cast<qint64>(n) - 1));
        for (; !rs.eof(); rs.moveNext())
            r << QStringLiteral("%1|%2|%3|%4").arg(static_cast<int>(rs.campo(0).tipo())).arg(rs.campo(0).aTexto(), rs.campo(1).aTexto(),
                                                                                           rs.campo(2).aTexto());
        return r;
    };
    // What each row reads as when written on its own.
    const qint64 solas = 900000;
    for (const std::vector<Valor>& f : filas(solas, nombres.size() * fechas.size() * activos.size()))
        alta.insertar(f);
    const QStringList modelo = leidas(solas, nombres.size() * fechas.size() * activos.size());
    qint64 desde = 1000;
    for (const size_t n : {size_t{2}, size_t{3}, size_t{63}, size_t{64}, size_t{65}, size_t{127}, size_t{1100}, size_t{2100}}) {
        SCOPED_TRACE(n);
        {
            motor::BaseDeDatos::Transaccion t(*bd);
            alta.insertar(filas(desde, n));
            t.commit();
        }
        const QStringList r = leidas(desde, n);
        ASSERT_EQ(r.size(), static_cast<qsizetype>(n));
        for (qsizetype i = 0; i < r.size(); ++i)
            ASSERT_EQ(r[i], modelo[i % modelo.size()]) << i;
        desde += 10000;
    }
    for (const size_t malo : {size_t{0}, size_t{1030}, size_t{1099}}) {
        SCOPED_TRACE(malo);
        std::vector<std::vector<Valor>> lote = filas(desde, 1100);
        lote[malo][0] = Valor(qint64{1});  // there already
        {
            motor::BaseDeDatos::Transaccion t(*bd);
            EXPECT_THROW(alta.insertar(lote), motor::Error);
            t.commit();
        }
        EXPECT_EQ(cuenta(QStringLiteral("select count(*) from Padre where Numero >= %1 and Numero < %2").arg(desde).arg(solas)), 0);
    }
}

// Rows stored through one prepared INSERT are the rows Recordset::update stores, field by field
// (value and type), and the same values are refused.
TEST_F(Motor, InsercionStoresWhatRecordsetStores)
{
    struct Caso {
        QString tabla;
        QStringList campos;  // the first is the key that tells the two copies apart
        std::vector<std::vector<Valor>> filas;
    };
    const std::vector<Caso> casos{
        {QStringLiteral("Padre"),
         {QStringLiteral("Numero"), QStringLiteral("Nombre"), QStringLiteral("Fecha"), QStringLiteral("Activo")},
         {{Valor(), Valor(QStringLiteral("O'Ñu €\\")), Valor(QDate(2024, 3, 1)), Valor(true)},
          {Valor(), Valor(), Valor(QDateTime(QDate(2024, 3, 2), QTime(10, 5))), Valor(0.0)}}},
        {QStringLiteral("Hijo"),
         {QStringLiteral("Numero"), QStringLiteral("Linea"), QStringLiteral("Cantidad"), QStringLiteral("Descuento")},
         {{Valor(), Valor(qint64{1}), Valor(2.5), Valor(0.1)},
          {Valor(), Valor(qint64{2}), Valor(QStringLiteral(" 7 ")), Valor()},
          {Valor(), Valor(3.0), Valor(), Valor(qint64{5})}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tabla.toStdString());
        motor::Recordset rs = bd->abrirRecordset(QStringLiteral("select * from %1 where Numero=10").arg(c.tabla));
        motor::BaseDeDatos::Insercion alta(*bd, c.tabla, c.campos);
        qint64 n = 0;
        for (std::vector<Valor> fila : c.filas) {
            ++n;
            rs.addNew();
            fila[0] = Valor(10 + (c.tabla == QLatin1String("Padre") ? n * 100 : 0));
            for (int i = 0; i < c.campos.size(); ++i)
                rs.fijar(c.campos[i], fila[static_cast<size_t>(i)]);
            rs.update();
            fila[0] = Valor(20 + (c.tabla == QLatin1String("Padre") ? n * 100 : 0));
            std::vector<Valor> convertida;
            for (int i = 0; i < c.campos.size(); ++i)
                convertida.push_back(alta.convertir(i, fila[static_cast<size_t>(i)]));
            alta.insertar(convertida);
        }
        const QString orden = c.tabla == QLatin1String("Padre") ? QStringLiteral("Numero") : QStringLiteral("Linea");
        motor::Recordset a = bd->abrirRecordset(QStringLiteral("select * from %1 where Numero in (10, 110, 210) order by %2").arg(c.tabla, orden));
        motor::Recordset b = bd->abrirRecordset(QStringLiteral("select * from %1 where Numero in (20, 120, 220) order by %2").arg(c.tabla, orden));
        size_t filas = 0;
        for (; !a.eof() && !b.eof(); a.moveNext(), b.moveNext(), ++filas)
            for (int i = 0; i < a.numCampos(); ++i) {
                if (a.nombreCampo(i) == QLatin1String("Numero"))
                    continue;
                EXPECT_EQ(a.campo(i).tipo(), b.campo(i).tipo()) << a.nombreCampo(i).toStdString();
                EXPECT_EQ(a.campo(i).aTexto(), b.campo(i).aTexto()) << a.nombreCampo(i).toStdString();
            }
        EXPECT_EQ(filas, c.filas.size());
        EXPECT_TRUE(a.eof() && b.eof());
    }
    motor::BaseDeDatos::Insercion hijo(*bd, QStringLiteral("Hijo"), {QStringLiteral("Numero"), QStringLiteral("Linea")});
    EXPECT_THROW(hijo.convertir(1, Valor(qint64{40000})), motor::Error);  // a 16-bit field
    EXPECT_THROW(hijo.convertir(1, Valor(QStringLiteral("dos"))), motor::Error);
    motor::BaseDeDatos::Insercion padre(*bd, QStringLiteral("Padre"), {QStringLiteral("Numero"), QStringLiteral("Nombre")});
    EXPECT_THROW(padre.insertar({Valor(qint64{1}), Valor(QStringLiteral("REPETIDO"))}), motor::Error);  // a unique key
    EXPECT_THROW(padre.insertar({Valor(qint64{99}), Valor(QStringLiteral("VEINTIUNA LETRAS JUSTAS"))}), motor::Error);
}

// What an insertion says its rows read back is what reading them gives, field by field (kind
// and value), over whole blocks of rows and the rows after them; where the engine may keep a
// value otherwise than it was given, it says nothing.
TEST_F(Motor, InsercionKnowsWhatItsRowsReadBack)
{
    const QString numero = QStringLiteral("Numero"), linea = QStringLiteral("Linea"), texto = QStringLiteral("Texto"),
                  nota = QStringLiteral("Nota"), cantidad = QStringLiteral("Cantidad"), tasa = QStringLiteral("Tasa");
    bd->crearTabla(DefTabla{QStringLiteral("Lineas"),
                            {DefCampo{numero, TipoCampo::Largo, 0, {}}, DefCampo{linea, TipoCampo::Entero, 0, {}},
                             DefCampo{texto, TipoCampo::Texto, 30, {}}, DefCampo{nota, TipoCampo::Memo, 0, {}},
                             DefCampo{cantidad, TipoCampo::Doble, 0, {}}, DefCampo{tasa, TipoCampo::Simple, 0, {}}},
                            {DefIndice{numero, true, true, {numero, linea}}}});
    // The relation's guard on new rows only refuses them: it changes nothing.
    bd->crearRelacion(motor::DefRelacion{QStringLiteral("relLineas"), QStringLiteral("Padre"), QStringLiteral("Lineas"),
                                         {{numero, numero}}, true, true});
    motor::BaseDeDatos::Insercion alta(*bd, QStringLiteral("Lineas"), {linea, numero, texto, nota, cantidad, tasa});
    ASSERT_EQ(alta.camposTabla().size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(alta.camposTabla()[i].toLower(), QStringList({numero, linea, texto, nota, cantidad, tasa})[i].toLower());

    const std::vector<Valor> textos{Valor(), Valor(QString()), Valor(QStringLiteral("Ñandú «€» 'x'")), Valor(QStringLiteral(" 12 "))};
    const std::vector<Valor> numeros{Valor(),      Valor(0.1),          Valor(-2.5), Valor(1e15), Valor(123456789012345.0),
                                     Valor(1e-7),  Valor(1.0 / 3),      Valor(21.0), Valor(-1e30)};
    auto convertida = [&](std::vector<Valor> f) {
        for (size_t c = 0; c < f.size(); ++c)
            f[c] = alta.convertir(static_cast<int>(c), f[c]);
        return f;
    };
    std::vector<std::vector<Valor>> filas;
    for (int i = 0; i < 150; ++i)  // two blocks and the rest
        filas.push_back(convertida({Valor(i + 1), Valor(1), textos[i % 4], textos[(i / 4) % 4], numeros[i % 9], numeros[(i / 9) % 9]}));
    alta.insertar(filas);
    motor::Recordset rs = bd->abrirRecordset(QStringLiteral("select * from Lineas order by Linea"));
    size_t leidas = 0;
    for (; !rs.eof(); rs.moveNext(), ++leidas) {
        ASSERT_LT(leidas, filas.size());
        const std::optional<std::vector<Valor>> esperada = alta.comoSeLee(filas[leidas]);
        ASSERT_TRUE(esperada) << leidas;
        ASSERT_EQ(static_cast<size_t>(rs.numCampos()), esperada->size());
        for (int c = 0; c < rs.numCampos(); ++c) {
            EXPECT_EQ(rs.campo(c).tipo(), (*esperada)[static_cast<size_t>(c)].tipo()) << leidas << ' ' << c;
            EXPECT_TRUE(rs.campo(c) == (*esperada)[static_cast<size_t>(c)])
                << leidas << ' ' << rs.nombreCampo(c).toStdString() << ' ' << rs.campo(c).aTexto().toStdString();
        }
    }
    EXPECT_EQ(leidas, filas.size());

    // A refused row takes its whole block with it, never half of one.
    std::vector<std::vector<Valor>> repetidas;
    for (int i = 0; i < 70; ++i)
        repetidas.push_back(convertida({Valor(i == 40 ? 5 : 1000 + i), Valor(1), Valor(), Valor(), Valor(), Valor()}));
    EXPECT_THROW(alta.insertar(repetidas), motor::Error);
    EXPECT_EQ(bd->valorUnico(QStringLiteral("select count(*) from Lineas")).aEntero(), 150);

    // Nothing said: a negative zero (SQLite keeps 0), what is not a number, a field left to its
    // default, a date field, and any row once a trigger may change what is inserted.
    const std::vector<Valor> base = filas.front();
    for (const double d : {-0.0, std::nan("")}) {
        std::vector<Valor> f = base;
        f[4] = Valor(d);
        EXPECT_FALSE(alta.comoSeLee(f)) << d;
    }
    EXPECT_FALSE(motor::BaseDeDatos::Insercion(*bd, QStringLiteral("Lineas"), {numero, linea}).comoSeLee({Valor(1), Valor(9)}));
    EXPECT_FALSE(motor::BaseDeDatos::Insercion(*bd, QStringLiteral("Padre"), {QStringLiteral("Numero"), QStringLiteral("Nombre"),
                                                                              QStringLiteral("Fecha"), QStringLiteral("Activo")})
                     .comoSeLee({Valor(7), Valor(), Valor(), Valor()}));
    if (bd->esPostgreSQL()) {
        bd->ejecutarNativo(QStringLiteral("CREATE FUNCTION pone_nota() RETURNS trigger LANGUAGE plpgsql AS "
                                          "'BEGIN NEW.nota := ''x''; RETURN NEW; END'"));
        bd->ejecutarNativo(QStringLiteral("CREATE TRIGGER pone_nota BEFORE INSERT ON lineas FOR EACH ROW EXECUTE FUNCTION pone_nota()"));
    } else {
        bd->ejecutarNativo(QStringLiteral("CREATE TRIGGER pone_nota AFTER INSERT ON Lineas BEGIN "
                                          "UPDATE Lineas SET Nota = 'x' WHERE rowid = NEW.rowid; END"));
    }
    EXPECT_FALSE(motor::BaseDeDatos::Insercion(*bd, QStringLiteral("Lineas"), {linea, numero, texto, nota, cantidad, tasa}).comoSeLee(base));
}
