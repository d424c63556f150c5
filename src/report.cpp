#include "report.hpp"

#include <cstdio>
#include <ostream>

void blockline(std::ostream& out, double P1, double P2) {
    out << "P1 " << P1 << " - P2 " << P2 << " = " << P1 - P2 << std::endl;
}

void summaryline(std::ostream& out, double Psum, double Psum2) {
    out << "experiment P=" << Psum << " - formula P=" << Psum2 << " = " << Psum - Psum2
        << std::endl;
}

void collisionline(std::ostream& out, double bum) {
    out << "srednee stolknovenie " << bum;
}

void closinglines(std::ostream& out, const experiment& run) {
    double sum = 0, sum2 = 0;
    for (const blockrow& r : run.rows()) {
        sum = sum + r.P1;
        sum2 = sum2 + r.P2;
    }
    const double count = static_cast<double>(run.rows().size());
    summaryline(out, sum / count, sum2 / count);
    collisionline(out, run.collisions());
}

void textrun(bistabil& gas, const runlength& length, std::ostream& out) {
    experiment run(gas, length);
    run.afterblock = [&](const blockrow& row, bool measured) {
        if (measured) {
            blockline(out, row.P1, row.P2);
        }
        return true;
    };
    run.run();
    closinglines(out, run);
}

std::string exact(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

void csvheader(std::ostream& out, bool walls) {
    out << "block,P1,P2,P1-P2,collisions,Ek,P1x,P1y,P1z,Pvir"
        << (walls ? ",volume,kT,work,heat" : "") << '\n';
}

void csvrow(std::ostream& out, int block, const blockrow& row, bool walls) {
    out << block;
    for (const double x : {row.P1, row.P2, row.P1 - row.P2, row.collisions, row.Ek, row.P1x,
                           row.P1y, row.P1z, row.Pvir}) {
        out << ',' << exact(x);
    }
    if (walls) {
        for (const double x : {row.volume, row.kT, row.work, row.heat}) {
            out << ',' << exact(x);
        }
    }
    out << '\n';
}
