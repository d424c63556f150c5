#include "report.hpp"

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
