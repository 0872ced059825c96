class A:
    pass
class B(A, metaclass=M):
    x = 1
    def m(self):
        return super().m()
    def n(self):
        return __class__
class C():
    def f(self):
        return x
