try:
    f()
except E as e:
    g()
except (A, B):
    h()
except:
    i()
else:
    j()
